/*
 * Opens printers and sends them pages. printer_open fills a PrinterDevice with either the fixed A4
 * 300 dpi file printer or a CUPS destination sized by its default media. printer_print_page later
 * picks the path by the device's driver name alone: CUPS gets a temporary PNG as a job, and
 * anything else is written to the next free PRINTED/page-NNNN.png. Each call fetches destinations
 * fresh through CupsDests, which frees its list when it leaves scope. The only shared state is the
 * document observer, which printer_print_document consults before the default destination gets the
 * file.
 */
#include "platform/print/print.h"

#include "platform/gdi/png.h"
#include "platform/kernel/error.h"
#include "platform/kernel/path.h"

#include <cstdio>
#include <cstdlib>
#include <cups/cups.h>
#include <filesystem>
#include <strings.h>
#include <unistd.h>

namespace plat {

namespace {

// Null until printer_set_document_observer sets it; while null, documents go straight to the
// default destination.
PrintObserver s_document_observer = nullptr;

bool same_text(std::string_view a, std::string_view b)
{
    // Equal lengths are checked first because strncasecmp compares only a.size() bytes, so "png"
    // matches "PNG" but "PNGX" does not. The views need not be null-terminated.
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The destinations CUPS knows, released when it goes.
struct CupsDests {
    cups_dest_t* list = nullptr;
    int count = 0;
    // cupsGetDests2 allocates the list and returns its count. Copying is deleted so that the list
    // is freed exactly once.
    CupsDests() { count = cupsGetDests2(CUPS_HTTP_DEFAULT, &list); }
    ~CupsDests() { cupsFreeDests(count, list); }
    CupsDests(const CupsDests&) = delete;
    CupsDests& operator=(const CupsDests&) = delete;
    cups_dest_t* find(const std::string& name) const
    {
        // An empty name passes null, which cupsGetDest takes as the default destination. The
        // result is null when nothing matches.
        return cupsGetDest(name.empty() ? nullptr : name.c_str(), nullptr, count, list);
    }
};

// Converts at 2540 hundredths of a millimetre per inch, with a 64-bit product so large sizes
// cannot overflow. A4 at 300 dpi gives 21000 * 300 / 2540 = 2480 and 29700 * 300 / 2540 = 3507
// after truncation, one row short of the file printer's 3508.
int32_t to_pixels(int hundredths_of_mm, int32_t dpi)
{
    return int32_t(int64_t(hundredths_of_mm) * dpi / 2540);
}

bool open_cups(std::string_view device, PrinterDevice& out)
{
    CupsDests dests;
    cups_dest_t* dest = dests.find(std::string(device));
    if (!dest) {
        set_last_error(ERROR_INVALID_PRINTER_NAME);
        return false;
    }
    // Starts from the file printer's page and resolution. Only the media size is asked of CUPS, so
    // dpi stays 300.
    out.dpi_x = out.dpi_y = kFilePrinterDpi;
    out.page_width = kFilePrinterWidth;
    out.page_height = kFilePrinterHeight;
    if (cups_dinfo_t* info = cupsCopyDestInfo(CUPS_HTTP_DEFAULT, dest)) {
        cups_size_t size {};
        // The media size is only taken when CUPS reports one with both sides positive; otherwise
        // the A4 defaults stand.
        if (cupsGetDestMediaDefault(CUPS_HTTP_DEFAULT, dest, info, 0, &size) && size.width > 0
            && size.length > 0) {
            out.page_width = to_pixels(size.width, out.dpi_x);
            out.page_height = to_pixels(size.length, out.dpi_y);
        }
        cupsFreeDestInfo(info);
    }
    out.bitmaps = true;
    return true;
}

// PRINTED/page-NNNN.png in the Windows folder: the first number no file has.
std::string next_page_path(std::string& error)
{
    namespace fs = std::filesystem;
    // create_directories with an error_code does not throw, and a folder that already exists is
    // not an error.
    fs::path folder = fs::path(path_to_host(get_windows_directory())) / "PRINTED";
    std::error_code failed;
    fs::create_directories(folder, failed);
    if (failed) {
        error = "cannot make " + folder.string() + ": " + failed.message();
        return "";
    }
    // Takes the lowest unused number, so gaps are refilled: with page-0001 deleted and page-0002
    // present, the next page is page-0001 again.
    for (int number = 1; number <= 9999; number++) {
        char name[32];
        std::snprintf(name, sizeof name, "page-%04d.png", number);
        if (!fs::exists(folder / name, failed))
            return (folder / name).string();
    }
    error = "no free page number in " + folder.string();
    return "";
}

bool print_cups_job(const PrinterDevice& printer, const Surface& page, std::string_view title,
    std::string& where, std::string& error)
{
    // mkstemp needs a writable array ending in six X characters, which it replaces to make a
    // unique name and file.
    char temporary[] = "/tmp/storvel-page-XXXXXX";
    int descriptor = mkstemp(temporary);
    if (descriptor < 0) {
        error = "cannot make a temporary page file";
        return false;
    }
    // Only the unique name is kept; the PNG writer opens the file again by that path.
    close(descriptor);
    bool sent = false;
    if (png_save_surface(page, temporary, error)) {
        std::string ppi = std::to_string(printer.dpi_x);
        cups_option_t* options = nullptr;
        // Sends the horizontal resolution as "ppi" so the image prints at the page's own scale.
        // cupsAddOption returns the new option count.
        int count = cupsAddOption("ppi", ppi.c_str(), 0, &options);
        std::string name(title);
        int job = cupsPrintFile2(
            CUPS_HTTP_DEFAULT, printer.name.c_str(), temporary, name.c_str(), count, options);
        cupsFreeOptions(count, options);
        // A positive job id means the job was accepted; zero means refusal, and its reason comes
        // from cupsLastErrorString.
        if (job > 0) {
            where = "job " + std::to_string(job);
            sent = true;
        } else {
            error = std::string("the print job was refused: ") + cupsLastErrorString();
        }
    }
    // The temporary file is removed whether or not the PNG was written or the job taken.
    unlink(temporary);
    return sent;
}

} // namespace

std::string printer_default_entry()
{
    CupsDests dests;
    // For example, a default destination named Office gives "Office,CUPS,Office:"; with no
    // default, the file printer's triple is returned.
    if (cups_dest_t* dest = dests.find(""))
        return std::string(dest->name) + "," + kCupsDriver + "," + dest->name + ":";
    return std::string(kFilePrinterName) + "," + kFilePrinterDriver + "," + kFilePrinterPort;
}

bool printer_open(
    std::string_view device, std::string_view driver, std::string_view port, PrinterDevice& out)
{
    // Cleared first so that no field from an earlier open survives into this one.
    out = PrinterDevice {};
    out.name = device;
    out.driver = driver;
    out.port = port;
    // Both the device and the driver must name the file printer; the port is stored but never
    // checked.
    if (same_text(device, kFilePrinterName) && same_text(driver, kFilePrinterDriver)) {
        out.dpi_x = out.dpi_y = kFilePrinterDpi;
        out.page_width = kFilePrinterWidth;
        out.page_height = kFilePrinterHeight;
        out.bitmaps = true;
        return true;
    }
    // With the CUPS driver, the destination is looked up by the device name alone.
    if (same_text(driver, kCupsDriver))
        return open_cups(device, out);
    set_last_error(ERROR_INVALID_PRINTER_NAME);
    return false;
}

bool printer_print_page(const PrinterDevice& printer, const Surface& page, std::string_view title,
    std::string& where, std::string& error)
{
    // Any driver other than CUPS reaches the file path, since printer_open has already refused
    // unknown drivers.
    if (same_text(printer.driver, kCupsDriver))
        return print_cups_job(printer, page, title, where, error);
    std::string path = next_page_path(error);
    if (path.empty() || !png_save_surface(page, path, error))
        return false;
    where = path;
    return true;
}

bool printer_print_document(const std::string& host_path)
{
    // An observer that returns true counts the document as printed without sending it.
    if (s_document_observer && s_document_observer(host_path))
        return true;
    CupsDests dests;
    cups_dest_t* dest = dests.find("");
    // The host path also serves as the job title. The result is false with no default destination,
    // or when CUPS refuses the job.
    return dest
        && cupsPrintFile2(
               CUPS_HTTP_DEFAULT, dest->name, host_path.c_str(), host_path.c_str(), 0, nullptr)
        > 0;
}

void printer_set_document_observer(PrintObserver observer) { s_document_observer = observer; }

} // namespace plat
