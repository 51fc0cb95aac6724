// SPDX-License-Identifier: BSD-3-Clause
// References to every dataset or object under a group, whatever their kind:
// a counting visit, a filling visit into a buffer of that many references,
// then the buffer written as a new dataset.
#ifndef KOVIX_REF_TO_ALL_HPP
#define KOVIX_REF_TO_ALL_HPP

#include "file_driver.hpp"
#include "frame.hpp"
#include "parent_group.hpp"
#include "visit.hpp"

#include <hdf5.h>

#include <cstddef>

namespace kovix {

constexpr char mpio_refs[] = "QVAB: Parallel HDF5 cannot write references through MPI-IO";

// `Kind` gives the steps that depend on the references' kind:
//   static void (*const destroy)(void *, std::size_t)
//       what the slot of the references made destroys (or none);
//   static const RefMaker &maker;
//   static const ParentGroupMessages &parent_group;
//   static const bool zeroed_refs      whether the buffer starts zeroed;
//   herr_t visit(hid_t loc, const char *group_path, int index, int direction,
//                RefToAllVisit &visit)
//       one visit of the links under the group;
//   bool can_store(hid_t loc, bool region_kind)
//       whether the filling visit can store references in the file;
//   hid_t file_type(bool region_kind)  the datatype of the references.
// Records name `family`'s file.
template <class Kind>
herr_t ref_to_all(const Family &family, const char *function, Kind &kind, hid_t loc_id,
                  const char *group_path, const char *refs_path, H5_index_t idx_type,
                  H5_iter_order_t order, H5R_type_t ref_type) noexcept
{
    const char *const at = family.file;
    return run(family, function, [&](Call &call) -> herr_t {
        Id lcpl = call.id(H5Pclose);
        Buffer<char> parent = call.buffer<char>();
        Id dset = call.id(H5Dclose);
        Id space = call.id(H5Sclose);
        Destroy held = call.destroyer(Kind::destroy);
        Buffer<unsigned char> refs = call.buffer<unsigned char>();

        if (through_mpio(loc_id)) return call.fail(at, __LINE__, H5E_UNSUPPORTED, mpio_refs);
        const int ref_kind = enum_value(ref_type);
        const int index = enum_value(idx_type);
        const int direction = enum_value(order);
        RefToAllVisit visit;
        visit.maker = &Kind::maker;
        visit.kind = ref_kind;
        // A group in another file would have its references' selections
        // written into that file, for references that name nothing here.
        if (!visit_in_own_file(loc_id, group_path, index, direction, visit.fileno) ||
            kind.visit(loc_id, group_path, index, direction, visit) < 0)
            return call.fail(at, __LINE__, H5E_CANTCREATE,
                             "QVAB: Failure in internal callback routine H5Oget_info_by_name ");
        if (visit.found == 0) return 0;

        bool region_kind = ref_kind == Kind::maker.region_kind;
        const char *cannot_create = region_kind ? "QVAB: Unable to create region references to datasets"
                                                : "QVAB: Unable to create region references to objects";
        hsize_t found = visit.found;
        if ((space = H5Screate_simple(1, &found, nullptr)) < 0)
            return call.fail(at, __LINE__, H5E_CANTCREATE, "QVAB: Unable to create dataspace");
        std::size_t slots = static_cast<std::size_t>(found);
        std::size_t bytes = 0;
        if (static_cast<hsize_t>(slots) != found ||
            !mul_size(slots, region_kind ? Kind::maker.region_size : Kind::maker.object_size, bytes) ||
            !refs.allocate(bytes, Kind::zeroed_refs))
            return call.fail(at, __LINE__, H5E_CANTALLOC, "QVAB: Failed to allocate enough memory");
        // Zeroed slots may be destroyed whatever the filling visit made.
        held.hold(refs.data(), slots);

        // The filling visit is not started when the call cannot succeed: in
        // a file that cannot store the references, or when the output
        // dataset exists already (what the visit stored would stay in the
        // file, for nothing).
        const char *cannot_fill = "QVAB: Failure in reading or writing data region references to datasets";
        if (!kind.can_store(loc_id, region_kind)) return call.fail(at, __LINE__, H5E_CANTCREATE, cannot_fill);
        if (refs_path && H5Lexists(loc_id, refs_path, H5P_DEFAULT) > 0)
            return call.fail(at, __LINE__, H5E_CANTCREATE, cannot_create);

        visit.refs = refs.data();
        if (kind.visit(loc_id, group_path, index, direction, visit) < 0 || visit.next != visit.found)
            return call.fail(at, __LINE__, H5E_CANTCREATE, cannot_fill);

        ParentGroup made = make_parent_group(loc_id, refs_path, parent, lcpl);
        if (made != ParentGroup::ready) return fail_parent_group(call, made, Kind::parent_group, at, __LINE__);
        call.close(lcpl);

        hid_t ref_file_type = kind.file_type(region_kind);
        if ((dset = H5Dcreate2(loc_id, refs_path, ref_file_type, space, H5P_DEFAULT, H5P_DEFAULT,
                               H5P_DEFAULT)) < 0)
            return call.fail(at, __LINE__, H5E_CANTCREATE, cannot_create);
        if (H5Dwrite(dset, ref_file_type, H5S_ALL, H5S_ALL, H5P_DEFAULT, refs.data()) < 0)
            return call.fail(at, __LINE__, H5E_WRITEERROR, "QVAB: Failed to write references");
        if (call.close(dset) < 0)
            return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataset");

        if (call.close(space) < 0)
            return call.fail(at, __LINE__, H5E_CLOSEERROR, "QVAB: Failed to close dataspace");
        held.done();
        refs.free();
        return 0;
    });
}

}  // namespace kovix

#endif
