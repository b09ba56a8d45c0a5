/*
 * Implements NetDownloader over libcurl's multi interface, one transfer at a time, moved only by
 * service(). download stores the target, sink and limits, and start sets up an easy handle with
 * redirect following off. service performs the transfer, and transfer_done picks the ending: a
 * status the body callback set, a curl error, a final answer, or a redirect that is checked and
 * restarted through start. finish is the one exit: it releases the handle and clears sink and
 * target before on_complete, so the downloader is idle when the sink hears the end.
 */
#include "platform/net/downloader.h"

#include <cstring>
#include <curl/curl.h>
#include <mutex>
#include <string>
#include <strings.h>

namespace plat {

namespace {

// redirects_ is counted up before the comparison, so the sixth redirect is refused.
constexpr int kMaxRedirects = 5;
constexpr long kReceiveBuffer = 256 * 1024;

bool web_scheme(const char* address)
{
    return strncasecmp(address, "http://", 7) == 0 || strncasecmp(address, "https://", 8) == 0;
}

bool curl_ready()
{
    static std::once_flag once;
    static bool ready = false;
    // call_once runs the global init only once even across threads; a failure is remembered and
    // never retried.
    std::call_once(once, [] { ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK; });
    return ready;
}

class CurlDownloader final : public NetDownloader {
public:
    CurlDownloader()
        : multi_(curl_multi_init())
    {
    }
    ~CurlDownloader() override
    {
        // The easy handle leaves the multi handle before the multi handle is cleaned up.
        release_easy();
        if (multi_)
            curl_multi_cleanup(multi_);
    }

    int32_t download(
        const char* address, NetTarget& target, NetSink& sink, const NetLimits& limits) override
    {
        // A running transfer's own sink hears kNetFailed before the new one is set up.
        stop(kNetFailed);
        if (!address || !web_scheme(address))
            return kNetRefusedScheme;
        target_ = &target;
        sink_ = &sink;
        limits_ = limits;
        received_ = 0;
        redirects_ = 0;
        // on_start comes before start, so even a start that fails is reported through on_complete
        // while kNetOk is returned.
        sink.on_start(kNetOk);
        if (!start(address))
            finish(kNetFailed);
        return kNetOk;
    }

    void service() override
    {
        if (!easy_)
            return;
        int running = 0;
        // The callbacks raise arrivals_, so an unchanged count means the first perform moved
        // nothing.
        uint64_t before = arrivals_;
        curl_multi_perform(multi_, &running);
        // Wait for the network only when nothing was ready.
        if (running && arrivals_ == before) {
            // Waits at most 1 ms for activity before performing once more.
            curl_multi_poll(multi_, nullptr, 0, 1, nullptr);
            curl_multi_perform(multi_, &running);
        }
        int left = 0;
        // Only the done message of the current handle acts; the loop stops there because
        // transfer_done releases or replaces easy_.
        while (CURLMsg* message = curl_multi_info_read(multi_, &left)) {
            if (message->msg == CURLMSG_DONE && message->easy_handle == easy_) {
                transfer_done(message->data.result);
                break;
            }
        }
    }

    void stop(int32_t status) override
    {
        if (easy_)
            finish(status);
    }

private:
    bool start(const std::string& address)
    {
        release_easy();
        easy_ = curl_easy_init();
        if (!easy_ || !multi_)
            return false;
        curl_easy_setopt(easy_, CURLOPT_URL, address.c_str());
        curl_easy_setopt(easy_, CURLOPT_PROTOCOLS_STR, "http,https");
        // With following off, each redirect comes back as a 3xx answer that transfer_done checks.
        curl_easy_setopt(easy_, CURLOPT_FOLLOWLOCATION, 0L); // redirects are checked here
        // An HTTP status of 400 or above becomes a curl error and so kNetFailed.
        curl_easy_setopt(easy_, CURLOPT_FAILONERROR, 1L);
        curl_easy_setopt(easy_, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy_, CURLOPT_SSL_VERIFYHOST, 2L);
        // Loopback addresses never go through a proxy.
        curl_easy_setopt(easy_, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(easy_, CURLOPT_BUFFERSIZE, kReceiveBuffer);
        curl_easy_setopt(easy_, CURLOPT_WRITEFUNCTION, &CurlDownloader::on_body);
        curl_easy_setopt(easy_, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(easy_, CURLOPT_HEADERFUNCTION, &CurlDownloader::on_header);
        curl_easy_setopt(easy_, CURLOPT_HEADERDATA, this);
        return curl_multi_add_handle(multi_, easy_) == CURLM_OK;
    }

    void release_easy()
    {
        if (!easy_)
            return;
        curl_multi_remove_handle(multi_, easy_);
        curl_easy_cleanup(easy_);
        easy_ = nullptr;
    }

    long response_code() const
    {
        long code = 0;
        // Reads 0 when no answer has come yet.
        curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &code);
        return code;
    }

    static bool is_redirect(long code) { return code >= 300 && code < 400; }

    int64_t announced_total() const
    {
        curl_off_t length = -1;
        curl_easy_getinfo(easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        if (length < 0)
            return -1;
        // With keep, a 100 MB announcement under a 64 MiB cap is reported as 64 MiB; with fail,
        // the real length is reported.
        if (limits_.cap == NetCap::keep && length > limits_.max_bytes)
            return limits_.max_bytes;
        return length;
    }

    // At the end of a final answer's headers a known size is reported before any byte.
    static size_t on_header(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<CurlDownloader*>(user);
        size_t length = size * count;
        self->arrivals_++;
        // A bare CRLF ends a header block; each redirect answer has its own, hence the check for a
        // 2xx code.
        bool end_of_headers = length == 2 && data[0] == '\r' && data[1] == '\n';
        if (end_of_headers && self->sink_) {
            long code = self->response_code();
            int64_t total = self->announced_total();
            if (code >= 200 && code < 300 && total >= 0)
                self->sink_->on_progress(kNetOk, total, 0);
        }
        return length;
    }

    static size_t on_body(char* data, size_t size, size_t count, void* user)
    {
        auto* self = static_cast<CurlDownloader*>(user);
        size_t length = size * count;
        self->arrivals_++;
        // Bytes of a redirect answer still count as an arrival but reach neither target nor cap.
        if (is_redirect(self->response_code()))
            return length; // a redirect's own page is never the resource
        return self->take(reinterpret_cast<const uint8_t*>(data), length);
    }

    // The bytes within the cap go to the target; beyond it the transfer ends.
    size_t take(const uint8_t* data, size_t length)
    {
        // kept never exceeds room, so received_ stays at most max_bytes: with max 100, 90 received
        // and 25 arriving, 10 are kept and the transfer ends.
        uint64_t room = uint64_t(limits_.max_bytes - received_);
        size_t kept = length > room ? size_t(room) : length;
        if (kept > 0) {
            if (!target_->write(data, kept)) {
                // Returning less than length makes curl abort with a write error; end_status_ then
                // decides the outcome.
                end_status_ = kNetNoMemory;
                return 0;
            }
            received_ += int64_t(kept);
            sink_->on_progress(kNetOk, announced_total(), int32_t(kept));
        }
        if (kept < length) {
            end_status_ = limits_.cap == NetCap::keep ? kNetOk : kNetRefusedSize;
            return 0; // curl ends the transfer with a write error
        }
        return length;
    }

    void transfer_done(CURLcode result)
    {
        // end_status_ comes first because curl reports the transfer the body callback ended as a
        // write error.
        if (end_status_ >= 0) {
            finish(end_status_);
            return;
        }
        if (result != CURLE_OK) {
            finish(kNetFailed);
            return;
        }
        if (!is_redirect(response_code())) {
            finish(kNetOk);
            return;
        }
        char* next = nullptr;
        curl_easy_getinfo(easy_, CURLINFO_REDIRECT_URL, &next);
        if (!next) {
            finish(kNetFailed);
            return;
        }
        // The address belongs to the easy handle, which start releases, so it is copied first.
        std::string target = next;
        // Only redirects to a web scheme reach the count, because the scheme test runs first.
        if (!web_scheme(target.c_str()) || ++redirects_ > kMaxRedirects) {
            finish(kNetRefusedRedirect);
            return;
        }
        if (!start(target))
            finish(kNetFailed);
    }

    void finish(int32_t status)
    {
        release_easy();
        // Resetting end_status_ keeps a previous ending from deciding the next transfer.
        end_status_ = -1;
        // The sink is taken and cleared before the call, so it is called at most once even if it
        // calls stop or download.
        NetSink* sink = sink_;
        sink_ = nullptr;
        target_ = nullptr;
        if (sink)
            sink->on_complete(status);
    }

    CURLM* multi_ = nullptr;
    CURL* easy_ = nullptr;
    NetTarget* target_ = nullptr;
    NetSink* sink_ = nullptr;
    NetLimits limits_;
    int64_t received_ = 0;
    int redirects_ = 0;
    int32_t end_status_ = -1; // set by the body callback when it ends the transfer itself
    uint64_t arrivals_ = 0; // header lines and body pieces received, to tell a step that moved
};

} // namespace

std::unique_ptr<NetDownloader> net_downloader_new()
{
    // Null when libcurl's global init failed.
    if (!curl_ready())
        return nullptr;
    auto downloader = std::make_unique<CurlDownloader>();
    return downloader;
}

} // namespace plat
