// The class dictionary of a plug-in context: every (class, interface) registration of every
// library's class-info table, in 1021 buckets by (class.data1 + interface.data1) mod 1021.
// A class's versions decide which library serves it, its revisions break ties per interface;
// a registration under the wildcard class serves its interface for every class.
#pragma once
#include "runtime/pkernel/abi/qov_abi.h"

#include <cstdint>

enum : uint32_t { kQovClassBucketCount = 1021 };

// The entries stay in their library's table; a node only points at them.
struct QovClassNode {
    QovClassNode* next;
    const QovClassInfo* entry;
    IQovLibrary* library;
};

struct QovClassDict {
    IQovAllocator* allocator;
    QovClassNode* buckets[kQovClassBucketCount];
};

// Called for each node of a walk; a nonzero answer ends the walk and is its result.
using QovClassWalkFn
    = int (*)(const QovClassInfo* entry, const QovGuid* iid, IQovLibrary* library, void* user);

// 0 with a new empty dictionary in out, or QOV_E_OUT_OF_MEMORY.
[[nodiscard]] QovResult qov_classdict_create(IQovAllocator* allocator, QovClassDict** out);
// Frees every node and the dictionary.
void qov_classdict_free(QovClassDict* dict);
uint32_t qov_classdict_bucket(const QovGuid* class_id, const QovGuid* iid);
// Adds the entries of a table up to its all-zero class for library; duplicate becomes true
// when an entry tied with one already there. QOV_E_OUT_OF_MEMORY stops at the entry that
// found no room.
[[nodiscard]] QovResult qov_classdict_add_table(
    QovClassDict* dict, const QovClassInfo* table, IQovLibrary* library, bool* duplicate);
// The library serving (class, interface), else the one serving the interface for the wildcard
// class, else null; matched_class gets the class GUID of the registration that matched.
IQovLibrary* qov_classdict_find(const QovClassDict* dict, const QovGuid* class_id,
    const QovGuid* iid, const QovGuid** matched_class);
// Calls back for every node in bucket order, each bucket from its head.
int qov_classdict_walk(const QovClassDict* dict, QovClassWalkFn callback, void* user);
