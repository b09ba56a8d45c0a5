// Shared by the benchmarks that play a piece: a folder in the run's own, a piece written into it
// by the piece maker, file specs of names in it, and a headless stage window for pieces that show.
#pragma once
#include "bench/bench_folder.h"
#include "platform/backend/headless.h"
#include "platform/window/defproc.h"
#include "platform/window/paint.h"
#include "platform/window/styles.h"
#include "platform/window/window.h"
#include "platform/window/wndclass.h"
#include "runtime/base/symdict.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/code/sysvar.h"
#include "runtime/calc/values/list_table.h"
#include "runtime/display/objects/dobj_record.h"
#include "runtime/display/objects/group.h"
#include "runtime/display/objects/shapes.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/piece/engine.h"
#include "runtime/engine/piece/piece_session.h"
#include "runtime/files/file.h"
#include "runtime/files/fspec_func.h"
#include "runtime/files/fspec_mgr.h"
#include "runtime/files/sched.h"
#include "runtime/icons/icons.h"
#include "runtime/nodes/node_files.h"
#include "runtime/pieces/lib.h"
#include "runtime/pieces/piece.h"
#include "runtime/pieces/piece_current.h"
#include "runtime/pieces/pieces.h"
#include "runtime/store/rec_store.h"
#include "tools/piecemaker/pm_build.h"
#include "tools/piecemaker/pm_desc.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Makes a folder PREFIX_XXXXXX in the run's (bench_folder) and writes the described piece into
// it as name: the folder, or "" when something failed (the piece maker's error is printed).
inline std::string bench_write_piece(
    const std::string& prefix, const std::string& description, const std::string& name)
{
    std::string made = bench_subfolder(prefix);
    if (made.empty())
        return "";
    PieceDescription piece;
    std::string error;
    std::vector<uint8_t> bytes;
    if (!pm_parse(description, ".", piece, error) || !pm_make(piece, bytes, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return made;
    }
    std::ofstream(made + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return made;
}

// A fspec of the name in the folder (null when it cannot be made); the caller frees it.
inline FileSpec* bench_spec_of(const std::string& folder, const std::string& name)
{
    FileSpec* made = nullptr;
    (void)fspec_from_path(("C:" + folder + "/" + name).c_str(), &made);
    return made;
}

// The modules a played piece needs, started: true when every one started.
inline bool bench_start_engine()
{
    fspec_manager_create();
    sched_init();
    bool ready = file_init() && rec_init() == 1 && node_files_init() == 1;
    pieces_init();
    lib_list_init();
    engine_init();
    return ready;
}

// On the backend already started: the calculation tables, the engine and the icons, and a
// visible width x height stage window of the class the display draws on: true when every part
// started.
inline bool bench_start_stage_on_backend(const char* class_name, int width, int height)
{
    if (symdict_create() != 0 || !list_tables_init() || !sysfn_build_table()
        || !bench_start_engine())
        return false;
    plat::WindowClass stage_class;
    stage_class.proc = plat::def_window_proc;
    stage_class.class_name = class_name;
    plat::register_class(stage_class);
    plat::WindowHandle window = plat::create_window_ex(0, class_name, class_name,
        plat::WS_POPUP | plat::WS_VISIBLE, 0, 0, width, height, {}, 0, {}, nullptr);
    plat::update_window(window);
    screen_init();
    icons_install();
    screen_set_window(window);
    return true;
}

// The same on the headless backend.
inline bool bench_start_stage(const char* class_name, int width, int height)
{
    plat::HeadlessOptions options;
    options.screen = plat::Size { 1024, 768 };
    std::string error;
    sysvar_build_table();
    return plat::headless_start_with(options, {}, error)
        && bench_start_stage_on_backend(class_name, width, height);
}

// An icon object of the node (a node of the running piece need not exist) on the bottom plane:
// a group holding one box.
inline void bench_add_box_object(uint32_t node, const Rect& box)
{
    DrawStyle style;
    gdi_style_init(&style);
    DisplayList members;
    dlist_init(members);
    shape_add_box(members, kMemberRect, style, box, uint16_t(kDobjVisible | kDobjPlaneBottom));
    group_create_for_icon(members, kKindDrawingSurface,
        node_make_icon(uint32_t(piece_slot()), node), 0, kDobjPlaneBottom, 0);
}

// Opens NAME.v5r of the folder with NAME.rec as its learner's records: true when it opened.
inline bool bench_open_piece(const std::string& folder, const std::string& name)
{
    FileSpec* piece = bench_spec_of(folder, name + ".v5r");
    FileSpec* records = bench_spec_of(folder, name + ".rec");
    bool opened = piece && records && piece_open(piece, records, 0) == 0;
    fspec_free(piece);
    fspec_free(records);
    return opened;
}

// Closes the piece, stops the modules and removes the folder.
inline void bench_stop_engine(const std::string& folder)
{
    piece_close(0);
    engine_term();
    node_files_free();
    rec_close_all();
    file_term();
    if (!folder.empty())
        std::filesystem::remove_all(folder);
}
