// Object lists: order, walks that remove as they go, and the references they hold.
#include "runtime/pkernel/qov_dict.h"
#include "runtime/pkernel/qov_objlist.h"
#include "tests/pkernel/pkernel_fixture.h"

#include <gtest/gtest.h>
#include <vector>

namespace {

// Each test gets an empty list and four dictionaries, each holding the test's one reference.
// TearDown skips the list when a test has already released it.
struct ObjListTest : DictFixture {
    IQovObjList* list = nullptr;
    IQovDict* items[4] = {};

    void SetUp() override
    {
        DictFixture::SetUp();
        ASSERT_EQ(plugin_objlist_create(&allocator.iface, &list), QOV_OK);
        for (IQovDict*& item : items)
            ASSERT_EQ(plugin_dict_create(&allocator.iface, symbols, 0, &item), QOV_OK);
    }
    void TearDown() override
    {
        if (list)
            list->vtbl->Release(list);
        for (IQovDict* item : items)
            item->vtbl->Release(item);
        DictFixture::TearDown();
    }

    void push_all()
    {
        for (IQovDict* item : items)
            ASSERT_EQ(list->vtbl->Push(list, item), QOV_OK);
    }
    // Walks from First through Next until a call answers something other than QOV_OK, collecting
    // each cursor item.
    std::vector<IQovDict*> walk()
    {
        std::vector<IQovDict*> seen;
        QovListCursor cursor {};
        for (QovResult at = list->vtbl->First(list, &cursor); at == QOV_OK;
             at = list->vtbl->Next(list, &cursor))
            seen.push_back(cursor.item);
        return seen;
    }
    // Reads an item's reference count directly from its dictionary struct.
    uint32_t refs(int i) { return plugin_dict_of(items[i])->ref_count; }
};

// Push inserts at the head, so a walk returns items in reverse push order, and IndexOf counts from
// the head: items[1] sits at index 2. Reverse flips the order in place. The list holds one
// reference per item, so each item's count reads 2.
TEST_F(ObjListTest, PushesAtTheHeadAndReverses)
{
    EXPECT_TRUE(walk().empty());
    push_all();
    EXPECT_EQ(walk(), (std::vector<IQovDict*> { items[3], items[2], items[1], items[0] }));
    int32_t index = -5;
    EXPECT_EQ(list->vtbl->IndexOf(list, items[1], &index), QOV_OK);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(list->vtbl->Reverse(list), QOV_OK);
    EXPECT_EQ(walk(), (std::vector<IQovDict*> { items[0], items[1], items[2], items[3] }));
    EXPECT_EQ(refs(0), 2u);
}

// Removing the current item during a walk neither skips nor repeats the others, and it releases
// the list's reference on that item. Removing it again, or asking IndexOf with a null index,
// answers QOV_NOT_IN_LIST.
TEST_F(ObjListTest, RemovingTheCurrentItemWhileWalkingVisitsTheOthersOnce)
{
    push_all();
    std::vector<IQovDict*> seen;
    QovListCursor cursor {};
    for (QovResult at = list->vtbl->First(list, &cursor); at == QOV_OK;
         at = list->vtbl->Next(list, &cursor)) {
        seen.push_back(cursor.item);
        if (cursor.item == items[2] || cursor.item == items[0]) {
            EXPECT_EQ(list->vtbl->Remove(list, cursor.item), QOV_OK);
        }
    }
    EXPECT_EQ(seen, (std::vector<IQovDict*> { items[3], items[2], items[1], items[0] }));
    EXPECT_EQ(walk(), (std::vector<IQovDict*> { items[3], items[1] }));
    EXPECT_EQ(refs(2), 1u);
    EXPECT_EQ(list->vtbl->Remove(list, items[2]), QOV_NOT_IN_LIST);
    EXPECT_EQ(list->vtbl->IndexOf(list, items[2], nullptr), QOV_NOT_IN_LIST);
}

// An item hanging in one list cannot be pushed again, into that list or any other. A null item is
// refused too. The list offers no interface through QueryInterface and clears out.
TEST_F(ObjListTest, AnItemHangsInOneListAndOnlyDictionariesHang)
{
    push_all();
    EXPECT_EQ(list->vtbl->Push(list, items[1]), QOV_E_INVALID_ARGUMENT);
    IQovObjList* other = nullptr;
    ASSERT_EQ(plugin_objlist_create(&allocator.iface, &other), QOV_OK);
    EXPECT_EQ(other->vtbl->Push(other, items[1]), QOV_E_INVALID_ARGUMENT);
    EXPECT_EQ(other->vtbl->Remove(other, items[1]), QOV_NOT_IN_LIST);
    EXPECT_EQ(other->vtbl->Push(other, nullptr), QOV_E_INVALID_ARGUMENT);
    void* out = other;
    EXPECT_EQ(other->vtbl->QueryInterface(other, &QOV_IID_UNKNOWN, &out), QOV_E_NO_INTERFACE);
    EXPECT_EQ(out, nullptr);
    other->vtbl->Release(other);
    EXPECT_EQ(walk().size(), 4u);
}

// Clear releases every item and lets them hang again. Releasing the list's last reference also
// releases its items. A later call on the released list answers QOV_E_DESTROYED.
TEST_F(ObjListTest, ClearAndReleaseGiveBackTheReferences)
{
    push_all();
    EXPECT_EQ(list->vtbl->Clear(list), QOV_OK);
    EXPECT_TRUE(walk().empty());
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(refs(i), 1u);
    push_all(); // cleared items may hang again
    IQovObjList* stale = list;
    EXPECT_EQ(list->vtbl->Release(list), 0u);
    list = nullptr;
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(refs(i), 1u);
    EXPECT_EQ(stale->vtbl->Clear(stale), QOV_E_DESTROYED);
}

} // namespace
