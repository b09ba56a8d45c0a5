// Shared by the icon executors' tests: the engine's fixture with a display stage whose
// rectangle lists the test keeps, the icons library installed, and display objects made for
// icons directly, each with the sequence number the caller gives.
#pragma once
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/fonts/font.h"
#include "runtime/display/fonts/font_names.h"
#include "runtime/display/fonts/text_style.h"
#include "runtime/display/objects/dobj_icon.h"
#include "runtime/engine/kernel/goto.h"
#include "runtime/engine/kernel/icon_kinds.h"
#include "runtime/engine/records/icon_stats.h"
#include "runtime/engine/vars/var.h"
#include "runtime/icons/erase/icon_erase.h"
#include "runtime/icons/icons.h"
#include "tests/display/display_fixture.h"
#include "tests/engine/engine_fixture.h"

#include <algorithm>
#include <string>
#include <vector>

namespace iconstest {

// A kind that records what it is sent, as the recording kind does, and is hit inside its bounds.
constexpr uint32_t kHitKind = kDobjOtherKinds + 14; // a kind id no library kind uses
inline int32_t hit_recording_handler(uint8_t* object, int message, DisplayMsgArg* arg)
{
    if (message == kMsgHitTest) {
        Rect bounds = dobj_rect(object, kDobjBounds);
        return arg->x >= bounds.left && arg->x < bounds.right && arg->y >= bounds.top
            && arg->y < bounds.bottom;
    }
    return disptest::recording_handler(object, message, arg);
}

// The file's text styles: one plain style, Arial at 12 points, as style 0 and 1; the texts of
// its pictures are unpacked with them.
inline void use_plain_style(int slot)
{
    font_init();
    FontDesc desc;
    font_desc_clear(&desc);
    font_desc_set_face(&desc, "Arial");
    font_desc_set_size(&desc, 12);
    TextStyle style;
    style.mask = kStyleBitsMask | kStyleFont | kStyleSize | kStyleColor;
    style.slot_flags = kStyleInUse;
    style.font_name = uint16_t(font_name_add(1, "Arial"));
    style.font = uint16_t(font_add(style.font_name, &desc));
    style.size = 12;
    text_styles_replace(slot, { style, style }, 0, 1);
}

// System variable `index` read for the icon `at` from code of `context`, as the language turns
// it into text.
inline std::string sysvar_text(IconId context, int index, IconId at)
{
    ScriptValue out;
    val_init(out);
    (void)var_get(context, uint16_t(kSysVarFirstId + index), at, out);
    val_convert(out, kValString);
    const char* chars = var_lock_value_data(out);
    std::string text = chars ? chars : "";
    var_unlock_value_data(out);
    val_free(out);
    return text;
}

class IconsTest : public enginetest::EngineTest {
protected:
    disptest::Screen screen;

    void SetUp() override
    {
        EngineTest::SetUp();
        disptest::display_setup(screen);
        dobj_icon_reset();
        dobj_icon_init();
        icon_erase_reset();
        icons_install();
    }
    void TearDown() override
    {
        EngineTest::TearDown();
        icon_erase_reset();
        icon_kinds_reset();
        provider_install<PulldownMenuHooks>(nullptr);
        provider_install<TransitionHooks>(nullptr);
        dobj_icon_reset();
        disptest::display_teardown();
    }

    // A display object of the icon with the sequence number, erasable automatically.
    static void show(IconId icon, uint16_t kind, int sequence)
    {
        std::vector<uint8_t> record
            = disptest::make_record(kDobjHeaderSize + 8, 0, 0, Rect { 0, 0, 10, 10 });
        record.resize(record.size() + kIconTailSize);
        ASSERT_NE(
            dobj_create_for_icon(record.data(), disptest::kRecordingKind, icon, kind, 0, 0), 0u);
        DlistRecord object = dobj_find_icon(icon, kind);
        ASSERT_TRUE(object);
        dobj_icon_set_sequence(object.get(), int16_t(sequence));
        dobj_icon_set_erase_allowed(object.get(), 1);
    }
    // The sequence numbers of the live icon objects, ascending.
    static std::vector<int> shown()
    {
        std::vector<int> numbers;
        dobj_for_each_icon(
            [](uint8_t* object, void* data, void*) {
                static_cast<std::vector<int>*>(data)->push_back(dobj_icon_sequence(object));
                return 1;
            },
            &numbers, nullptr, nullptr);
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }
    // The node numbers of the live icon objects, ascending.
    static std::vector<uint32_t> shown_nodes()
    {
        std::vector<uint32_t> nodes;
        dobj_for_each_icon(
            [](uint8_t* object, void* data, void*) {
                static_cast<std::vector<uint32_t>*>(data)->push_back(
                    node_icon_number(dobj_icon_of(object)));
                return 1;
            },
            &nodes, nullptr, nullptr);
        std::sort(nodes.begin(), nodes.end());
        return nodes;
    }
};

} // namespace iconstest
