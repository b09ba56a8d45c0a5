/*
 * A hash table of class registrations: each node points at one QovClassInfo entry of a caller's
 * table and at the library that registered it, chained in a bucket chosen by the class and
 * interface ids. qov_classdict_add_table feeds each entry of a null-terminated table through
 * add_entry, which first lets a versioned entry displace lower versions of its class across all
 * buckets, then replaces or keeps an existing node for the same class and interface. Lookups try
 * the exact class, then the wildcard class. Nodes come from the dict's allocator, but entries are
 * not copied, so the tables must outlive the dict.
 */
#include "runtime/pkernel/qov_classdict.h"

#include "runtime/pkernel/qov_object.h"
#include "runtime/pkernel/qov_trace.h"

namespace {

bool is_factory(const QovClassInfo* entry)
{
    return qov_guid_equal(&entry->interface_id, &QOV_IID_CLASS_FACTORY);
}

void free_node(QovClassDict* dict, QovClassNode* node)
{
    dict->allocator->vtbl->Free(dict->allocator, node);
}

void note_duplicate(const QovClassInfo* entry, bool* duplicate)
{
    *duplicate = true;
    trace_line(kTracePlugins, "plugins duplicate " + qov_guid_text(entry->class_id));
}

// The class-wide pass of a versioned entry: false when a higher version of the class is
// registered (the entry is not added); lower versions of every interface leave.
bool outranks_class(QovClassDict* dict, const QovClassInfo* entry, bool* duplicate)
{
    // Every bucket is walked because the same class sits in other buckets under other interfaces.
    for (QovClassNode*& bucket : dict->buckets) {
        for (QovClassNode** link = &bucket; *link;) {
            QovClassNode* node = *link;
            const QovClassInfo* there = node->entry;
            if (there->version == 0 || !qov_guid_equal(&there->class_id, &entry->class_id)) {
                link = &node->next;
                continue;
            }
            // A higher version already registered keeps this entry out; nodes removed earlier in
            // the walk stay removed.
            if (entry->version < there->version)
                return false;
            // A lower version leaves for every interface: with version 2 registered and version 3
            // arriving, all version-2 nodes of the class are freed.
            if (entry->version > there->version) {
                *link = node->next;
                free_node(dict, node);
                continue;
            }
            // Equal versions stay; only two class factories of the same revision count as a
            // duplicate.
            if (is_factory(entry) && is_factory(there) && entry->revision == there->revision)
                note_duplicate(entry, duplicate);
            link = &node->next;
        }
    }
    return true;
}

QovResult add_entry(
    QovClassDict* dict, const QovClassInfo* entry, IQovLibrary* library, bool* duplicate)
{
    // The node is allocated before the version pass and freed again on each path that does not
    // link it.
    auto* node = static_cast<QovClassNode*>(
        dict->allocator->vtbl->Alloc(dict->allocator, sizeof(QovClassNode)));
    if (!node)
        return QOV_E_OUT_OF_MEMORY;
    node->entry = entry;
    node->library = library;
    // Entries of version 0 skip the class-wide pass and only meet their own class and interface
    // below.
    if (entry->version != 0 && !outranks_class(dict, entry, duplicate)) {
        free_node(dict, node);
        return QOV_OK;
    }
    QovClassNode*& bucket
        = dict->buckets[qov_classdict_bucket(&entry->class_id, &entry->interface_id)];
    for (QovClassNode* there = bucket; there; there = there->next) {
        const QovClassInfo* old = there->entry;
        if (!qov_guid_equal(&old->class_id, &entry->class_id)
            || !qov_guid_equal(&old->interface_id, &entry->interface_id))
            continue;
        // Replaced only when neither version nor revision is lower: with version 1 revision 2
        // registered, version 1 revision 1 leaves the old node in place.
        if (entry->version >= old->version && entry->revision >= old->revision) {
            if (entry->version == old->version && entry->version != 0
                && entry->revision == old->revision && entry->revision != 0)
                note_duplicate(entry, duplicate);
            there->entry = entry; // the later registration wins a tie
            there->library = library;
        }
        // An existing node for the pair means the new node is never linked.
        free_node(dict, node);
        return QOV_OK;
    }
    node->next = bucket;
    bucket = node;
    return QOV_OK;
}

const QovClassNode* find_in(const QovClassDict* dict, const QovGuid* class_id, const QovGuid* iid)
{
    for (const QovClassNode* node = dict->buckets[qov_classdict_bucket(class_id, iid)]; node;
         node = node->next) {
        if (qov_guid_equal(&node->entry->class_id, class_id)
            && qov_guid_equal(&node->entry->interface_id, iid))
            return node;
    }
    return nullptr;
}

} // namespace

QovResult qov_classdict_create(IQovAllocator* allocator, QovClassDict** out)
{
    *out = static_cast<QovClassDict*>(allocator->vtbl->Alloc(allocator, sizeof(QovClassDict)));
    if (!*out)
        return QOV_E_OUT_OF_MEMORY;
    (*out)->allocator = allocator;
    return QOV_OK;
}

void qov_classdict_free(QovClassDict* dict)
{
    if (!dict)
        return;
    for (QovClassNode* node : dict->buckets) {
        while (node) {
            QovClassNode* next = node->next;
            free_node(dict, node);
            node = next;
        }
    }
    dict->allocator->vtbl->Free(dict->allocator, dict);
}

uint32_t qov_classdict_bucket(const QovGuid* class_id, const QovGuid* iid)
{
    // For example data1 values 0xFFFFFFFF and 2 sum to 1 before the modulo.
    return (class_id->data1 + iid->data1) % kQovClassBucketCount; // a 32-bit sum, wrapping
}

QovResult qov_classdict_add_table(
    QovClassDict* dict, const QovClassInfo* table, IQovLibrary* library, bool* duplicate)
{
    // The table ends at the first entry with a null class id; an allocation failure stops it with
    // earlier entries already added.
    for (const QovClassInfo* entry = table; !qov_guid_is_null(&entry->class_id); entry++) {
        if (QovResult failed = add_entry(dict, entry, library, duplicate))
            return failed;
    }
    return QOV_OK;
}

IQovLibrary* qov_classdict_find(const QovClassDict* dict, const QovGuid* class_id,
    const QovGuid* iid, const QovGuid** matched_class)
{
    // An exact class match wins; only when none is registered does the wildcard class answer, and
    // matched_class tells which.
    const QovClassNode* node = find_in(dict, class_id, iid);
    if (!node)
        node = find_in(dict, &QOV_CLSID_WILDCARD, iid);
    if (matched_class)
        *matched_class = node ? &node->entry->class_id : nullptr;
    return node ? node->library : nullptr;
}

int qov_classdict_walk(const QovClassDict* dict, QovClassWalkFn callback, void* user)
{
    for (const QovClassNode* node : dict->buckets) {
        for (; node; node = node->next) {
            // Nodes are visited in bucket order; the first non-zero answer ends the walk and is
            // returned.
            if (int answer = callback(node->entry, &node->entry->interface_id, node->library, user))
                return answer;
        }
    }
    return 0;
}
