/*
 * Prints a picture of the screen or of the presentation window on the default printer, as the
 * script function bound by print_bind_calculations. print_setup opens the default printer named in
 * WIN.INI once, keeps it in s_settings and asks the user to confirm through the hooks;
 * print_window then captures the screen pixels as a 4-bit DIB, draws it scaled onto a white page
 * bitmap the printer's size, shows a cancel dialog, pumps messages, and sends the page with
 * printer_print_page. print_settings_changed drops the kept printer when the "windows" settings no
 * longer match it, so the next print_setup opens it again. s_print holds the dialog and the cancel
 * flag only during one print_window call.
 */
#include "runtime/ui/presentation/print.h"

#include "platform/backend/headless.h"
#include "platform/controls/dialog.h"
#include "platform/controls/dlgmgr.h"
#include "platform/controls/msgbox.h"
#include "platform/gdi/bitmap.h"
#include "platform/gdi/dc.h"
#include "platform/kernel/codepage.h"
#include "platform/kernel/log.h"
#include "platform/kernel/profile.h"
#include "platform/kernel/resource.h"
#include "platform/print/print.h"
#include "platform/window/keyboard.h"
#include "platform/window/message.h"
#include "platform/window/message_loop.h"
#include "platform/window/metrics.h"
#include "platform/window/paint.h"
#include "platform/window/window.h"
#include "runtime/base/mem.h"
#include "runtime/calc/code/sysfn_table.h"
#include "runtime/calc/values/value.h"
#include "runtime/display/draw/dib.h"
#include "runtime/display/screen/screen_refresh.h"
#include "runtime/engine/kernel/kernel.h"
#include "runtime/files/msg.h"
#include "runtime/ui/presentation/win_place.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace plat;

namespace {

constexpr int kPrintScreenIndex = 79;
constexpr double kScreenDpi = 96.0;
constexpr double kFitLimit = 1.01; // a picture within 1 % of the page is shrunk too
// When a picture is shrunk it is made 1 % smaller than the exact fit, leaving a small margin.
constexpr double kFitSpare = 0.99;

// The printer kept between prints: its parts as WIN.INI named them, and what it answered.
struct PrintSettings {
    bool kept = false;
    PrinterDevice device;
};
PrintSettings s_settings;

struct PrintState {
    WindowHandle dialog {};
    bool cancelled = false;
};
PrintState s_print;

// Answers 1 only for OK; closing the box or Cancel gives 0.
int confirm_box(WindowHandle owner, const std::string& device)
{
    std::string text = "Print the screen on \"" + device + "\"?";
    return message_box(owner, text.c_str(), "Storvel", MB_OKCANCEL) == IDOK ? 1 : 0;
}
const PrintHooks kDefaultHooks { confirm_box, nullptr };
PrintHooks s_hooks = kDefaultHooks;

std::string load_text(int id)
{
    // Strings longer than 255 bytes are cut by the buffer.
    char text[256] = {};
    load_string(ModuleHandle(), uint32_t(id), text, int(sizeof text));
    return text;
}

bool default_printer(PrintDefault& out)
{
    char entry[kPrintDeviceRoom + 1] = {};
    get_profile_string("windows", "device", "", entry, sizeof entry);
    if (!entry[0]) // WIN.INI names none: the system's default destination, or the file printer
        return print_split_device(printer_default_entry().c_str(), out);
    return print_split_device(entry, out);
}

// Fails when WIN.INI gives no complete device, driver and port or when the printer cannot be
// opened.
bool open_default(PrinterDevice& out)
{
    PrintDefault parts;
    return default_printer(parts) && printer_open(parts.device, parts.driver, parts.port, out);
}

intptr_t abort_dialog_proc(WindowHandle, uint32_t message, WParam, LParam)
{
    if (message == WM_INITDIALOG)
        return 1;
    if (message == WM_COMMAND) {
        s_print.cancelled = true;
        return 1;
    }
    return 0;
}

// The spooler's question between bands: messages flow (the dialog's through it) until none
// wait or the user cancelled; true to go on.
bool abort_proc()
{
    Msg msg;
    while (!s_print.cancelled && peek_message(msg, {}, 0, 0, PM_REMOVE)) {
        // A quit request is posted again and the loop stops, so the outer message loop still sees
        // it after printing.
        if (msg.message == WM_QUIT) {
            post_quit_message(int(msg.wparam));
            break;
        }
        // The dialog's messages go through is_dialog_message so its keyboard handling works;
        // everything else is dispatched normally.
        if (!s_print.dialog || !is_dialog_message(s_print.dialog, msg)) {
            translate_message(msg);
            dispatch_message(msg);
        }
    }
    return !s_print.cancelled;
}

// What the capture takes: the whole screen, or the presentation's top child (or the window
// itself) grown by a pixel to the right and below.
Rect capture_rect(WindowHandle presentation, bool whole_screen)
{
    if (whole_screen || !presentation)
        return Rect { 0, 0, get_system_metrics(SM_CXSCREEN), get_system_metrics(SM_CYSCREEN) };
    WindowHandle top = get_top_window(presentation);
    Rect rect;
    if (!get_window_rect(top ? top : presentation, rect))
        return Rect {};
    rect.right += 1;
    rect.bottom += 1;
    return rect;
}

// The screen's pixels in rect as a 4-bit DIB; null when there is nothing or no memory.
PackedDib capture(const Rect& rect)
{
    Rect screen { 0, 0, get_system_metrics(SM_CXSCREEN), get_system_metrics(SM_CYSCREEN) };
    Rect area;
    // The rectangle is clipped to the screen first; one entirely off-screen gives an empty DIB.
    if (!intersect_rect(area, rect, screen))
        return PackedDib {};
    Surface pixels;
    // The pixels come from the composed screen surface and are copied row by row into a 32-bit
    // bitmap, which is then turned into a 4-bit DIB and deleted.
    headless_compose_screen(pixels);
    std::vector<uint32_t> bits;
    bits.reserve(size_t(area.width()) * size_t(area.height()));
    for (int32_t y = area.top; y < area.bottom; y++)
        for (int32_t x = area.left; x < area.right; x++)
            bits.push_back(surface_get_pixel(pixels, x, y));
    GdiObject bitmap = create_bitmap(
        area.width(), area.height(), 1, 32, bits.data(), bits.size() * sizeof(uint32_t));
    if (!bitmap)
        return PackedDib {};
    PackedDib dib = dib_from_bitmap(bitmap, 0, 4, GdiObject {});
    delete_object(bitmap);
    return dib;
}

bool dib_size(PackedDib dib, int32_t& width, int32_t& height)
{
    MemLock locked(dib);
    DibParts parts;
    if (!locked || !dib_parts({ locked.as<const uint8_t>(), mem_size(dib) }, parts))
        return false;
    width = parts.header.width;
    // A DIB stored top-down has a negative height, so the absolute value is the row count.
    height = std::abs(parts.header.height);
    return true;
}

// The page: a white 24-bit bitmap of the printer's size in a memory DC.
struct Page {
    DcHandle dc {};
    GdiObject bitmap {};
    GdiObject old {};
    bool open(const PrinterDevice& printer)
    {
        dc = create_compatible_dc(DcHandle {});
        bitmap = dc ? create_bitmap(printer.page_width, printer.page_height, 1, 24, nullptr, 0)
                    : GdiObject {};
        if (!bitmap)
            return false;
        old = select_object(dc, bitmap);
        // The white fill makes the area the picture does not cover print blank.
        fill_rect(dc, Rect { 0, 0, printer.page_width, printer.page_height },
            get_stock_object(WHITE_BRUSH));
        return true;
    }
    Surface pixels(const PrinterDevice& printer) const
    {
        Surface out;
        surface_resize(out, printer.page_width, printer.page_height);
        BitmapInfo info;
        if (!get_object(bitmap, info))
            return out;
        // Rows are read with the bitmap's padded stride, not 3 times the width.
        std::vector<uint8_t> bits(size_t(info.width_bytes) * size_t(info.height));
        get_bitmap_bits(bitmap, bits.size(), bits.data());
        for (int32_t y = 0; y < out.height; y++) {
            const uint8_t* row = bits.data() + size_t(y) * size_t(info.width_bytes);
            for (int32_t x = 0; x < out.width; x++) {
                const uint8_t* p = row + size_t(x) * 3;
                out.pixels[size_t(y) * size_t(out.stride) + size_t(x)]
                    = uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
            }
        }
        return out;
    }
    ~Page()
    {
        // The original bitmap is selected back before the page bitmap is deleted, because a bitmap
        // still selected into a DC is not to be deleted.
        if (dc && old)
            select_object(dc, old);
        if (bitmap)
            delete_object(bitmap);
        if (dc)
            delete_dc(dc);
    }
};

void log_printed(const PrinterDevice& printer, const PrintScale& scale, const std::string& where)
{
    // A destination beginning "job " is a job name and is logged as is; anything else is quoted as
    // UTF-8.
    bool job = where.rfind("job ", 0) == 0;
    log_event("printed " + log_quote(printer.name) + " page " + std::to_string(printer.page_width)
        + "x" + std::to_string(printer.page_height) + " at " + std::to_string(printer.dpi_x)
        + " dpi picture " + std::to_string(scale.width) + "x" + std::to_string(scale.height)
        + " to " + (job ? where : log_quote_utf8(where)));
}

void fn_print_screen(int, ScriptValue*, ScriptValue& result)
{
    // Nothing is printed while execution is suspended; the screen is refreshed first so the
    // capture shows the current picture. The script always gets 0.
    if (!exec_suspended() && print_setup()) {
        screen_refresh();
        print_window(false);
    }
    val_set_integer(0, result);
}

} // namespace

bool print_split_device(const char* entry, PrintDefault& out)
{
    out = PrintDefault {};
    std::string* parts[3] = { &out.device, &out.driver, &out.port };
    int part = 0;
    bool after_comma = false;
    std::string_view text(entry ? entry : "");
    // Only the first kPrintDeviceRoom bytes of the entry are read.
    text = text.substr(0, kPrintDeviceRoom);
    for (size_t i = 0; i < text.size(); i++) {
        uint8_t byte = uint8_t(text[i]);
        // Only the first two commas split the entry; later ones stay in the port. For "Laser, drv,
        // LPT1:" the result is "Laser", "drv" and "LPT1:", the spaces after each comma being
        // skipped.
        if (byte == ',' && part < 2) {
            part++;
            after_comma = true;
            continue;
        }
        if (after_comma && byte == ' ')
            continue;
        after_comma = false;
        // A lead byte and its trail byte are taken together, so a trail byte equal to ',' or ' '
        // is never read as a separator; a part already full drops further bytes.
        size_t length = is_dbcs_lead_byte(byte) && i + 1 < text.size() ? 2 : 1;
        if (parts[part]->size() + length <= size_t(kPrintDeviceRoom))
            parts[part]->append(text.substr(i, length));
        i += length - 1;
    }
    return !out.device.empty() && !out.driver.empty() && !out.port.empty();
}

PrintScale print_scale(int32_t dpi_x, int32_t dpi_y, int32_t page_width, int32_t page_height,
    int32_t source_width, int32_t source_height, int32_t picture_width, int32_t picture_height)
{
    PrintScale scale;
    // Screen pixels become printer pixels at the same physical size, taking the screen as 96 dpi.
    scale.sx = dpi_x / kScreenDpi;
    scale.sy = dpi_y / kScreenDpi;
    if (source_width > 0 && source_height > 0) {
        // The fit is measured on the whole screen, so a captured window smaller than the screen is
        // printed at the scale the full screen would get. At 300 dpi, a 2400x3300 page and a
        // 1024x768 screen give 3.125 and f = min(0.75, 1.375) = 0.75; the scale becomes 3.125 x
        // 0.7425 = 2.3203125, so a 1024x768 picture prints as 2376x1782.
        double f = std::min(
            page_width / (source_width * scale.sx), page_height / (source_height * scale.sy));
        // A screen that already fits with more than 1 % to spare keeps its physical size; a zero
        // source size skips the fit entirely.
        if (f <= kFitLimit) {
            scale.sx *= f * kFitSpare;
            scale.sy *= f * kFitSpare;
        }
    }
    scale.width = int32_t(picture_width * scale.sx);
    scale.height = int32_t(picture_height * scale.sy);
    return scale;
}

bool print_setup()
{
    WindowHandle owner = screen_window();
    // The printer is opened only on the first call or after print_release; later calls reuse it
    // and only ask for confirmation.
    if (!s_settings.kept) {
        PrinterDevice device;
        if (!open_default(device)) {
            (void)msg_show(kPrintMessage, kPrintNoPrinter);
            return false;
        }
        s_settings.device = device;
        s_settings.kept = true;
    }
    return s_hooks.confirm(owner, s_settings.device.name);
}

void print_window(bool whole_screen)
{
    const PrinterDevice& printer = s_settings.device;
    // A kept printer with no page size is treated as no printer at all.
    if (!s_settings.kept || printer.page_width <= 0 || printer.page_height <= 0) {
        (void)msg_show(kPrintMessage, kPrintNoPrinter);
        return;
    }
    if (!printer.bitmaps) {
        (void)msg_show(kPrintMessage, kPrintNoBitmaps);
        return;
    }
    WindowHandle presentation = screen_window();
    s_print = PrintState {};
    s_print.dialog = create_dialog_param(ModuleHandle(), ResourceId(uint32_t(kPrintAbortTemplate)),
        presentation, abort_dialog_proc, 0);
    // A presentation window covering the screen's height is captured as the whole screen.
    bool covers = whole_screen || win_covers_screen(CoverCheck::height);
    PackedDib dib = capture(capture_rect(presentation, covers));
    int32_t width = 0, height = 0;
    Page page;
    if (!dib || !dib_size(dib, width, height)) {
        (void)msg_show(kPrintMessage, kPrintNoMemory);
    } else if (!page.open(printer)) {
        (void)msg_show(kPrintMessage, kPrintNoPrinter);
    } else {
        if (s_print.dialog) {
            show_window(s_print.dialog, SW_SHOW);
            update_window(s_print.dialog);
            set_dlg_item_text(s_print.dialog, kPrintAbortLine, load_text(kPrintingString).c_str());
            set_dlg_item_text(s_print.dialog, kPrintAbortSecondLine, "");
        }
        // The presentation window takes no input while the page is drawn and sent, and is enabled
        // again on every path that disabled it.
        if (presentation)
            enable_window(presentation, false);
        PrintScale scale
            = print_scale(printer.dpi_x, printer.dpi_y, printer.page_width, printer.page_height,
                get_system_metrics(SM_CXSCREEN), get_system_metrics(SM_CYSCREEN), width, height);
        dib_draw(page.dc, dib, Rect { 0, 0, width, height },
            Rect { 0, 0, scale.width, scale.height }, SRCCOPY);
        if (s_hooks.abort_shown && s_print.dialog)
            s_hooks.abort_shown(s_print.dialog);
        // Printing happens only if the user has not cancelled by the time the pending messages are
        // handled.
        if (abort_proc()) {
            std::string where, error;
            if (printer_print_page(
                    printer, page.pixels(printer), load_text(kPrintDocumentString), where, error))
                log_printed(printer, scale, where);
            else
                (void)msg_show(kPrintMessage, kPrintNoPrinter);
        }
        if (presentation)
            enable_window(presentation, true);
    }
    // The DIB and the dialog are released whatever happened; the page's DC and bitmap are released
    // when page leaves scope.
    if (dib)
        mem_free(dib);
    if (s_print.dialog)
        destroy_window(s_print.dialog);
    s_print = PrintState {};
}

void print_release() { s_settings = PrintSettings {}; }

void print_settings_changed(const char* section)
{
    // A null section means any setting may have changed, so the check runs; another named section
    // is ignored.
    if (!s_settings.kept || (section && lstrcmpi(section, "windows") != 0))
        return;
    PrinterDevice now;
    const PrinterDevice& kept = s_settings.device;
    // The kept printer is dropped when the default cannot be opened or its name, driver,
    // resolution or page size differ, so the next print_setup opens it afresh.
    if (!open_default(now) || now.name != kept.name || now.driver != kept.driver
        || now.dpi_x != kept.dpi_x || now.dpi_y != kept.dpi_y || now.page_width != kept.page_width
        || now.page_height != kept.page_height)
        print_release();
}

void print_bind_calculations() { sysfn_bind(kPrintScreenIndex, fn_print_screen); }

void print_set_hooks(const PrintHooks* hooks)
{
    // A null pointer restores the default hooks; a table without confirm still gets the message
    // box, while abort_shown may stay null.
    s_hooks = hooks ? *hooks : kDefaultHooks;
    if (!s_hooks.confirm)
        s_hooks.confirm = confirm_box;
}

const PrintHooks& print_hooks() { return s_hooks; }

bool print_settings_kept() { return s_settings.kept; }
