// The in-process fixtures that fuzz targets and benchmarks build on, driven through every slot of
// their tables: each slot is called through its own interface's type, which the clang suite
// checks, so a table that borrows a function of another type stops here and not in a fuzz run.
#include "runtime/pkernel/qov_instance.h"
#include "tests/pluginhost/inprocess_assets.h"
#include "tests/pluginhost/inprocess_plexa.h"
#include "tests/pluginhost/pluginhost_fixture.h"

#include <gtest/gtest.h>

namespace {

// A session with the built-in library, its other libraries not registered yet.
class InprocessFixtureTest : public testing::Test {
protected:
    QovSession* session = nullptr;

    void SetUp() override { pluginhost::open_session_with_builtin(&session); }
    void TearDown() override
    {
        qov_runtime_set(nullptr, nullptr);
        qov_session_close(session);
        inprocess_plexa::entry = nullptr;
    }
};

TEST_F(InprocessFixtureTest, TheScriptingClassRegistersAndItsObjectsAnswerAndGo)
{
    ASSERT_TRUE(inprocess_plexa::add_library(session)); // through the register object's table
    void* out = nullptr;
    ASSERT_EQ(
        qov_create_instance(session, &inprocess_plexa::kFixtureClass, &QOV_IID_SCRIPTING, &out),
        QOV_OK);
    EXPECT_EQ(inprocess_plexa::live, 1);
    auto* scripting = static_cast<IQovScripting*>(out);
    void* again = nullptr;
    ASSERT_EQ(scripting->vtbl->QueryInterface(scripting, &QOV_IID_SCRIPTING, &again), QOV_OK);
    auto* other = static_cast<IQovScripting*>(again);
    EXPECT_EQ(scripting->vtbl->AddRef(scripting), 2u);
    QovCallRecord record {};
    EXPECT_EQ(scripting->vtbl->CallHandler(scripting, &record), QOV_OK);
    EXPECT_EQ(scripting->vtbl->Release(scripting), 1u);
    EXPECT_EQ(scripting->vtbl->Release(scripting), 0u);
    EXPECT_EQ(other->vtbl->Release(other), 0u);
    EXPECT_EQ(inprocess_plexa::live, 0);
}

// The persist part of an asset or a sprite (holding one reference), asked for, used through each
// of its own slots and let go: the owner holds one reference again.
void use_persist(IQovUnknown* owner)
{
    void* part = nullptr;
    ASSERT_EQ(qov_any_query_interface(owner, &QOV_IID_PERSIST, &part), QOV_OK);
    auto* persist = static_cast<IQovPersist*>(part);
    void* again = nullptr;
    ASSERT_EQ(persist->vtbl->QueryInterface(persist, &QOV_IID_PERSIST, &again), QOV_OK);
    EXPECT_EQ(again, part);
    EXPECT_EQ(persist->vtbl->AddRef(persist), 4u);
    EXPECT_EQ(persist->vtbl->Release(persist), 3u);
    EXPECT_EQ(persist->vtbl->Release(persist), 2u);
    EXPECT_EQ(persist->vtbl->Release(persist), 1u);
}

TEST_F(InprocessFixtureTest, TheBoxAssetAndItsSpriteAnswerThroughTheirPersistParts)
{
    using namespace inprocess_assets;
    ASSERT_TRUE(inprocess_plexa::add_library_of(session,
        { get_class_object, get_interface, get_class_form, can_unload_now, get_class_info }));
    void* out = nullptr;
    ASSERT_EQ(qov_create_instance(session, &kBoxClass, &QOV_IID_ASSET, &out), QOV_OK);
    auto* asset = static_cast<IQovAsset*>(out);
    void* actor = nullptr;
    ASSERT_EQ(asset->vtbl->NewActor(asset, &actor), QOV_OK);
    auto* sprite = static_cast<IQovSprite*>(actor);
    EXPECT_EQ(g_assets, 1);
    EXPECT_EQ(g_sprites, 1);
    use_persist(reinterpret_cast<IQovUnknown*>(asset));
    use_persist(reinterpret_cast<IQovUnknown*>(sprite));
    EXPECT_EQ(sprite->vtbl->Release(sprite), 0u);
    EXPECT_EQ(asset->vtbl->Release(asset), 0u);
    EXPECT_EQ(g_sprites, 0);
    EXPECT_EQ(g_assets, 0);
}

} // namespace
