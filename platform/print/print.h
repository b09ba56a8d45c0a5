// Printers. There is no spooler here: a printer is either a CUPS destination or the file
// printer, which writes each page as a PNG file. A page is a bitmap the caller draws at the
// printer's resolution; it leaves as a PNG (the page is a raster anyway, and its pixels stay
// exact): to CUPS as an image/png job at that resolution, or into PRINTED/page-NNNN.png in the
// Windows folder, the next free number.
#pragma once
#include "platform/gdi/surface.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace plat {

// The printer that writes pages as files, and its driver and port as WIN.INI names them.
constexpr const char* kFilePrinterName = "Storvel PNG";
constexpr const char* kFilePrinterDriver = "PNG";
constexpr const char* kFilePrinterPort = "FILE:";
constexpr const char* kCupsDriver = "CUPS";
// The file printer's page: A4 at 300 dpi.
constexpr int32_t kFilePrinterDpi = 300;
constexpr int32_t kFilePrinterWidth = 2480;
constexpr int32_t kFilePrinterHeight = 3508;

struct PrinterDevice {
    std::string name;
    std::string driver;
    std::string port;
    int32_t dpi_x = 0;
    int32_t dpi_y = 0;
    int32_t page_width = 0; // printer pixels
    int32_t page_height = 0;
    bool bitmaps = false; // takes a bitmap page (RC_BITBLT)
};

// The default printer as WIN.INI's [windows] device would name it when WIN.INI names none:
// CUPS's default destination ("NAME,CUPS,NAME:"), else the file printer.
std::string printer_default_entry();

// Opens the printer the three parts name: the file printer, or a CUPS destination of that name
// (its default media and resolution; 300 dpi when it names none). False, with the last error
// set, when no such printer answers.
bool printer_open(
    std::string_view device, std::string_view driver, std::string_view port, PrinterDevice& out);

// Sends one page (pixels 0x00RRGGBB) as a document of that title. where: the host path of the
// file written, or "job N". False with a message when it cannot go out.
bool printer_print_page(const PrinterDevice& printer, const Surface& page, std::string_view title,
    std::string& where, std::string& error);

// A document handed to the default printer (ShellExecute's "print"): true when a CUPS job took
// it, false without a destination. An observer set here sees it first and may skip it (headless
// runs log it).
bool printer_print_document(const std::string& host_path);
using PrintObserver = bool (*)(const std::string& host_path); // true: skip the printing
void printer_set_document_observer(PrintObserver observer);

} // namespace plat
