// The class dictionary: which registration serves a (class, interface) pair under the version
// and revision rules, in both orders of registration; buckets, the wildcard and the walk.
#include "runtime/pkernel/qov_classdict.h"
#include "runtime/pkernel/qov_object.h"
#include "tests/pkernel/pkernel_fixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

constexpr QovGuid kClass = { 0x00C1A550, 7, 7, { 7 } };
constexpr QovGuid kIface = { 0x0000F00D, 7, 7, { 7 } };
const QovGuid& kFactory = QOV_IID_CLASS_FACTORY;

// Stand-ins for two libraries: the dictionary only stores and hands back their pointers.
IQovLibrary* const kLibraryA = reinterpret_cast<IQovLibrary*>(0xA0);
IQovLibrary* const kLibraryB = reinterpret_cast<IQovLibrary*>(0xB0);

// none means find returns null, a and b name that library in either order, and later names
// whichever table was added second.
enum class Winner { none, a, b, later };

// One lookup of kClass with iid and the library expected to serve it.
struct Expect {
    const QovGuid* iid;
    Winner winner;
};

// Two registration tables added in turn, the two lookups checked afterwards and whether the second
// add reports a duplicate.
struct RuleCase {
    const char* name;
    QovClassInfo a[3]; // each ends with its all-zero entry
    QovClassInfo b[3];
    Expect expect[2];
    bool duplicate;
};

// First case traced: A registers the factory and kIface at version 2, B only the factory at
// version 3; the higher version drops every version-2 registration, so the factory comes from B
// and kIface from nobody.
const RuleCase kRuleCases[] = {
    { "versions 2 and 3: only 3's registrations of every interface",
        { { kClass, 2, kFactory, 1 }, { kClass, 2, kIface, 1 } }, { { kClass, 3, kFactory, 1 } },
        { { &kFactory, Winner::b }, { &kIface, Winner::none } }, false },
    { "equal nonzero version and revision: the later wins, a duplicate",
        { { kClass, 1, kFactory, 1 } }, { { kClass, 1, kFactory, 1 } },
        { { &kFactory, Winner::later }, { &kIface, Winner::none } }, true },
    { "an interface tied on version and revision is a duplicate too", { { kClass, 1, kIface, 2 } },
        { { kClass, 1, kIface, 2 } }, { { &kIface, Winner::later }, { &kFactory, Winner::none } },
        true },
    { "revision 0 on both: the later wins, no duplicate", { { kClass, 1, kIface, 0 } },
        { { kClass, 1, kIface, 0 } }, { { &kIface, Winner::later }, { &kFactory, Winner::none } },
        false },
    { "a lower revision is dropped", { { kClass, 1, kIface, 1 } }, { { kClass, 1, kIface, 2 } },
        { { &kIface, Winner::b }, { &kFactory, Winner::none } }, false },
    { "version 0 skips the class-wide pass",
        { { kClass, 0, kFactory, 1 }, { kClass, 0, kIface, 1 } }, { { kClass, 0, kFactory, 1 } },
        { { &kFactory, Winner::later }, { &kIface, Winner::a } }, false },
    { "version 0: a later lower revision does not replace", { { kClass, 0, kIface, 2 } },
        { { kClass, 0, kIface, 1 } }, { { &kIface, Winner::a }, { &kFactory, Winner::none } },
        false },
    { "a version outranks version 0 of the pair", { { kClass, 0, kIface, 1 } },
        { { kClass, 3, kIface, 1 } }, { { &kIface, Winner::b }, { &kFactory, Winner::none } },
        false },
};

// Turns a case's winner into a library for one order, e.g. later with B added first gives
// kLibraryA.
IQovLibrary* expected_library(Winner winner, bool a_first)
{
    switch (winner) {
    case Winner::none: return nullptr;
    case Winner::a: return kLibraryA;
    case Winner::b: return kLibraryB;
    case Winner::later: return a_first ? kLibraryB : kLibraryA;
    }
    return nullptr;
}

TEST(QovClassDict, VersionAndRevisionRulesInBothOrders)
{
    for (const RuleCase& c : kRuleCases) {
        // Each case runs in both orders, so winners a, b and none must hold either way, while
        // later must follow the order.
        for (bool a_first : { true, false }) {
            SCOPED_TRACE(std::string(c.name) + (a_first ? ", A first" : ", B first"));
            // A fresh allocator and dictionary per run keeps one run's tables out of the next.
            IQovAllocator* allocator = qov_allocator_create(0, 0, nullptr, 0);
            QovClassDict* dict = nullptr;
            ASSERT_EQ(qov_classdict_create(allocator, &dict), QOV_OK);
            // Shared by both adds and compared only once, after the second.
            bool duplicate = false;
            ASSERT_EQ(qov_classdict_add_table(
                          dict, a_first ? c.a : c.b, a_first ? kLibraryA : kLibraryB, &duplicate),
                QOV_OK);
            ASSERT_EQ(qov_classdict_add_table(
                          dict, a_first ? c.b : c.a, a_first ? kLibraryB : kLibraryA, &duplicate),
                QOV_OK);
            EXPECT_EQ(duplicate, c.duplicate);
            for (const Expect& expect : c.expect) {
                const QovGuid* matched = nullptr;
                // find returns the serving library and sets matched to the class id it matched,
                // which for a direct hit equals kClass.
                EXPECT_EQ(qov_classdict_find(dict, &kClass, expect.iid, &matched),
                    expected_library(expect.winner, a_first));
                // matched is checked only where a library is expected.
                if (expect.winner != Winner::none) {
                    EXPECT_TRUE(qov_guid_equal(matched, &kClass));
                }
            }
            qov_classdict_free(dict);
            allocator->vtbl->Release(allocator);
        }
    }
}

struct Visit {
    uint32_t bucket;
    const QovClassInfo* entry;
};

// A single table holds two colliding classes, an entry whose bucket comes from a wrapped sum, and
// a wildcard entry.
TEST(QovClassDict, BucketsWildcardAndTheWalk)
{
    // Classes 5 and 5 + 1021 share a bucket for one interface and stay apart.
    const QovClassInfo table[] = {
        { { 5, 0, 0, { 1 } }, 1, { 0, 0, 0, { 2 } }, 1 },
        { { 5 + 1021, 0, 0, { 1 } }, 1, { 0, 0, 0, { 2 } }, 1 },
        { { 0xFFFFFFFF, 0, 0, { 1 } }, 1, { 3, 0, 0, { 2 } },
            1 }, // the sum wraps at 32 bits: bucket 2
        { QOV_CLSID_WILDCARD, 1, kIface, 1 },
        {},
    };
    // Per these checks, the first two entries share bucket 5 and the third lands in 2 after
    // 0xFFFFFFFF + 3 wraps.
    EXPECT_EQ(qov_classdict_bucket(&table[0].class_id, &table[0].interface_id), 5u);
    EXPECT_EQ(qov_classdict_bucket(&table[1].class_id, &table[1].interface_id), 5u);
    EXPECT_EQ(qov_classdict_bucket(&table[2].class_id, &table[2].interface_id), 2u);
    IQovAllocator* allocator = qov_allocator_create(0, 0, nullptr, 0);
    QovClassDict* dict = nullptr;
    ASSERT_EQ(qov_classdict_create(allocator, &dict), QOV_OK);
    bool duplicate = false;
    ASSERT_EQ(qov_classdict_add_table(dict, table, kLibraryA, &duplicate), QOV_OK);
    const QovGuid* matched = nullptr;
    // Both classes share bucket 5, yet each lookup returns the entry of its own class.
    EXPECT_EQ(
        qov_classdict_find(dict, &table[1].class_id, &table[1].interface_id, &matched), kLibraryA);
    // matched points into the registered table itself, not at a copy.
    EXPECT_EQ(matched, &table[1].class_id);
    EXPECT_EQ(
        qov_classdict_find(dict, &table[0].class_id, &table[0].interface_id, &matched), kLibraryA);
    EXPECT_EQ(matched, &table[0].class_id);
    // Any class answers the wildcard's interface, matched as the wildcard.
    EXPECT_EQ(qov_classdict_find(dict, &kClass, &kIface, &matched), kLibraryA);
    EXPECT_EQ(matched, &table[3].class_id);
    // The wildcard covers only kIface, so kFactory finds nothing and matched is cleared to null.
    EXPECT_EQ(qov_classdict_find(dict, &kClass, &kFactory, &matched), nullptr);
    EXPECT_EQ(matched, nullptr);

    std::vector<Visit> visits;
    // The visitor gets each entry, a pointer to its interface id, its library and the user
    // pointer; it records the entry's bucket for the order checks below.
    qov_classdict_walk(
        dict,
        [](const QovClassInfo* entry, const QovGuid* iid, IQovLibrary* library, void* user) {
            EXPECT_EQ(library, kLibraryA);
            EXPECT_EQ(iid, &entry->interface_id);
            static_cast<std::vector<Visit>*>(user)->push_back(
                { qov_classdict_bucket(&entry->class_id, iid), entry });
            // Returning 0 lets the walk go on to the next entry.
            return 0;
        },
        &visits);
    // Four visits, one for each non-terminator entry of the table.
    ASSERT_EQ(visits.size(), 4u);
    EXPECT_EQ(visits[0].entry, &table[2]); // bucket 2
    EXPECT_EQ(visits[1].entry, &table[1]); // bucket 5, newest first
    EXPECT_EQ(visits[2].entry, &table[0]);
    EXPECT_EQ(visits[3].entry, &table[3]);
    // The visitor's nonzero return, 7, comes back as the walk's result.
    EXPECT_EQ(qov_classdict_walk(
                  dict, [](const QovClassInfo*, const QovGuid*, IQovLibrary*, void*) { return 7; },
                  nullptr),
        7);
    qov_classdict_free(dict);
    allocator->vtbl->Release(allocator);
}

// FailingAllocator's allow sets how many allocations may succeed.
TEST(QovClassDict, RunningOutOfMemory)
{
    FailingAllocator allocator;
    // With no allocation allowed, creating the dictionary fails.
    allocator.allow = 0;
    QovClassDict* dict = nullptr;
    EXPECT_EQ(qov_classdict_create(&allocator.iface, &dict), QOV_E_OUT_OF_MEMORY);
    // One allocation lets create succeed, so the first allocation add_table makes fails.
    allocator.allow = 1;
    ASSERT_EQ(qov_classdict_create(&allocator.iface, &dict), QOV_OK);
    const QovClassInfo table[] = { { kClass, 1, kFactory, 1 }, {} };
    bool duplicate = false;
    EXPECT_EQ(qov_classdict_add_table(dict, table, kLibraryA, &duplicate), QOV_E_OUT_OF_MEMORY);
    // The limit is set back to -1 before the dictionary is freed.
    allocator.allow = -1;
    qov_classdict_free(dict);
}

} // namespace
