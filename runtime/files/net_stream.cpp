/*
 * Presents a URL download as a read-only, seekable stream. start creates a downloader that writes
 * into a MemStream (target_) and reports through on_start, on_progress and on_complete, which
 * update status_, total_, received_ and the progress clock. Reads and seeks block in
 * wait_for_bytes, which services the downloader until there are enough bytes, the end, a cancel
 * key or a time-out. Once the download ends or times out, abort moves the bytes into data_ and
 * drops the downloader. bytes_held reads target_ while it exists and data_ after.
 */
#include "runtime/files/net_stream.h"

#include "platform/kernel/clock.h"
#include "runtime/files/net_wait.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace {

// -1 survives as "size unknown", and large values saturate: 5,000,000,000 becomes INT32_MAX.
int32_t clamp32(int64_t value) { return int32_t(std::clamp<int64_t>(value, -1, INT32_MAX)); }

} // namespace

QovNetStream::QovNetStream(Factory factory)
    : factory_(factory)
{
}

QovNetStream::~QovNetStream()
{
    // Any lock is released before the blocks it may refer to are freed.
    unlock_data();
    release_downloader();
    if (url_)
        mem_free(url_);
    if (data_)
        mem_free(data_);
}

int32_t QovNetStream::get_url(MemHandle* out) const
{
    if (!out)
        return kNetStreamNoData;
    *out = {};
    if (!url_)
        return kNetStreamOk;
    *out = mem_alloc_copy(MemLock(url_).get(), mem_size(url_));
    return *out ? kNetStreamOk : kNetStreamNoMemory;
}

int32_t QovNetStream::set_url(const char* text)
{
    if (!text)
        return kNetStreamNoData;
    MemHandle copy = mem_alloc_copy(text, std::strlen(text) + 1);
    if (!copy)
        return kNetStreamNoMemory;
    if (url_)
        mem_free(url_);
    url_ = copy;
    return kNetStreamOk;
}

bool QovNetStream::is_complete() const
{
    // The bytes may still be in target_ or already in data_. With no announced size, on_complete
    // set total_ to received_.
    bool data = data_ || (target_ && target_->block());
    return done_ && data && status_ == 0 && total_ == received_;
}

int32_t QovNetStream::start()
{
    // A finished, successful download is reused. Anything else is collected and started afresh.
    if (downloader_) {
        if (done_ && status_ == 0 && !aborted_)
            return kNetStreamOk;
        (void)abort();
    }
    aborted_ = false;
    status_ = 0;
    unlock_data();
    if (!url_)
        return kNetStreamFailed;
    downloader_ = factory_ ? factory_() : plat::net_downloader_new();
    if (!downloader_)
        return kNetStreamFailed;
    target_ = std::make_unique<MemStream>();
    if (!target_->open(kStreamStart)) {
        release_downloader();
        return kNetStreamNoMemory;
    }
    if (data_)
        data_ = mem_free(data_);
    data_size_ = 0;
    // -1 means the size is unknown until on_progress announces one.
    total_ = -1;
    received_ = 0;
    start_tick_ = progress_tick_ = plat::get_tick_count();
    done_ = false;
    counted_.begin();
    std::string address(MemLock(url_).as<const char>());
    int32_t refused = downloader_->download(address.c_str(), *target_, *this, plat::NetLimits {});
    // status_ keeps the refusal code so get_result reports it.
    if (refused != plat::kNetOk) {
        net_trace_refused(address.c_str(), NetRefusal::scheme);
        status_ = refused;
        release_downloader();
        return kNetStreamFailed;
    }
    return kNetStreamOk;
}

void QovNetStream::release_downloader()
{
    // The downloader was given *target_ by reference, so it is destroyed before target_.
    counted_.end();
    downloader_.reset();
    target_.reset();
}

int32_t QovNetStream::abort()
{
    if (!downloader_)
        return kNetStreamOk;
    // Released whether or not a time-out marked the stream aborted: the next start must find
    // nothing held.
    downloader_->stop(kNetStreamFailed);
    // The downloader is serviced once after the stop, before the bytes are taken.
    downloader_->service();
    if (data_)
        data_ = mem_free(data_);
    int64_t size = 0;
    // The bytes written so far become data_, and received_ is set to match them.
    target_->take(&data_, &size);
    data_size_ = size;
    received_ = size;
    release_downloader();
    return kNetStreamOk;
}

int32_t QovNetStream::get_result(int32_t* bytes) const
{
    if (bytes)
        *bytes = clamp32(received_);
    return status_;
}

int32_t QovNetStream::wait_for_bytes(int32_t count)
{
    if (!downloader_ && !done_)
        return kNetStreamFailed; // never started, or given up
    int32_t result = kNetStreamOk;
    bool waiting = false;
    int64_t seen = received_;
    while (!done_ && result == kNetStreamOk) {
        // Enough bytes count only once a size is known. A count of 0 (get_end) waits for the size
        // or for the end.
        if (total_ >= 0 && received_ >= count)
            break;
        service();
        if (done_)
            break;
        if (net_wait_cancel_key()) {
            downloader_->stop(kNetStreamFailed);
            result = kNetStreamFailed;
            break;
        }
        // An announced total of 100 with a count of 150 can never be met.
        if (total_ >= 0 && total_ < count) {
            result = kNetStreamShort;
            break;
        }
        // The wait display begins on the first pass and steps only when new bytes have arrived.
        if (!waiting) {
            net_wait_begin();
            waiting = true;
        } else if (received_ > seen) {
            net_wait_step();
        }
        seen = received_;
        // Idle time is measured from the last byte received, not from the start.
        if (plat::get_tick_count() - progress_tick_ >= timeout_ms_) {
            aborted_ = true;
            result = kNetStreamFailed;
        }
    }
    // A download that ended before reaching count, or with no size, fails the wait.
    if (result == kNetStreamOk && (total_ < 0 || received_ < count))
        result = kNetStreamFailed;
    if (waiting)
        net_wait_end();
    // Later calls read data_. A stream that timed out has no downloader and is not done, so it
    // fails at the first check.
    if (done_ || aborted_) {
        int32_t collected = abort();
        if (result == kNetStreamOk)
            result = collected;
    }
    return result;
}

QovNetStream::Bytes QovNetStream::bytes_held() const
{
    if (target_)
        return { target_->block(), target_->size() };
    return { data_, data_size_ };
}

int32_t QovNetStream::lock_data(void** out)
{
    if (!out)
        return kNetStreamNoData;
    *out = nullptr;
    // Only one lock is held at a time. get_data refuses while it is held.
    if (locked_)
        return kNetStreamNoData;
    Bytes held = bytes_held();
    if (!held.block)
        return kNetStreamNoData;
    *out = mem_lock(held.block);
    if (!*out)
        return kNetStreamNoData;
    locked_ = held.block;
    return kNetStreamOk;
}

void QovNetStream::unlock_data()
{
    if (locked_)
        mem_unlock(locked_);
    locked_ = {};
}

int32_t QovNetStream::get_data(MemHandle* out, int32_t* size)
{
    if (!out || !size)
        return kNetStreamNoData;
    *out = {};
    *size = 0;
    // The data is handed over only when the stream is closed, the download is done without error,
    // and no lock is held. Afterwards the stream holds no data, so a second call fails.
    if (open_ || !done_ || status_ != 0 || locked_)
        return kNetStreamFailed;
    (void)abort();
    if (!data_)
        return kNetStreamFailed;
    *out = data_;
    *size = clamp32(data_size_);
    data_ = {};
    data_size_ = 0;
    return kNetStreamOk;
}

int32_t QovNetStream::open(int32_t access, int32_t seek_mode)
{
    if (open_)
        return kNetStreamAlreadyOpen;
    if (!url_)
        return kNetStreamFailed;
    access_ = access;
    seek_mode_ = seek_mode;
    // The modes are kept even when writing is refused.
    if (access != 0)
        return kNetStreamReadOnly;
    // Opening starts a download never started. Reopening after it ends reuses the bytes.
    if (!downloader_ && !done_) {
        int32_t started = start();
        if (started != kNetStreamOk)
            return started;
    }
    open_ = true;
    position_ = 0;
    return kNetStreamOk;
}

int32_t QovNetStream::close()
{
    if (!open_)
        return kNetStreamNotOpen;
    open_ = false;
    return kNetStreamOk;
}

int32_t QovNetStream::read(void* buffer, int32_t count, int32_t* done)
{
    if (done)
        *done = 0;
    if (count < 0 || (!buffer && count > 0))
        return kNetStreamNoData;
    int32_t end = 0;
    int32_t result = get_end(&end);
    if (result != kNetStreamOk)
        return result;
    // Reads stop at the end. With end 100, position 90 and count 20, wanted is 10.
    int32_t wanted = std::clamp(end - position_, 0, count);
    result = wait_for_bytes(position_ + wanted);
    if (result != kNetStreamOk)
        return result;
    Bytes held = bytes_held();
    int32_t n = int32_t(std::clamp<int64_t>(held.size - position_, 0, wanted));
    if (n > 0) {
        MemLock lock(held.block);
        if (!lock)
            return kNetStreamNoData;
        std::memcpy(buffer, lock.as<const uint8_t>() + position_, size_t(n));
    }
    position_ += n;
    if (done)
        *done = n;
    // With done given, only a read of nothing is short: 10 of 20 returns Ok with *done of 10.
    // Without done, any shortfall is short.
    bool short_read = done ? n == 0 && count > 0 : n < count;
    return short_read ? kNetStreamShort : kNetStreamOk;
}

int32_t QovNetStream::peek_read(void* buffer, int32_t count, int32_t* done)
{
    // The position is restored even when the read fails.
    int32_t position = position_;
    int32_t result = read(buffer, count, done);
    position_ = position;
    return result;
}

int32_t QovNetStream::write(const void*, int32_t, int32_t* done)
{
    if (done)
        *done = 0;
    return kNetStreamReadOnly;
}

int32_t QovNetStream::get_position(int32_t* out) const
{
    if (!out)
        return kNetStreamNoData;
    *out = position_;
    return kNetStreamOk;
}

int32_t QovNetStream::set_position(int32_t position)
{
    int32_t end = 0;
    int32_t result = get_end(&end);
    if (result != kNetStreamOk)
        return result;
    if (position < 0 || position > end)
        return kNetStreamBeyondEnd;
    position_ = position;
    return kNetStreamOk;
}

int32_t QovNetStream::get_end(int32_t* out)
{
    if (!out)
        return kNetStreamNoData;
    *out = 0;
    // get_end waits until a size is announced or the download ends.
    int32_t result = wait_for_bytes(0);
    if (result != kNetStreamOk)
        return result;
    *out = clamp32(total_);
    return kNetStreamOk;
}

int32_t QovNetStream::get_modes(int32_t* access, int32_t* seek_mode) const
{
    if (!access || !seek_mode)
        return kNetStreamNoData;
    *access = access_;
    *seek_mode = seek_mode_;
    return kNetStreamOk;
}

bool QovNetStream::ensure_available(int32_t count) const
{
    // Also true when more than count bytes lie past the position, strictly more.
    return status_ != 0 || int64_t(count) < received_ - position_ || done_;
}

void QovNetStream::service()
{
    if (downloader_)
        downloader_->service();
}

void QovNetStream::on_start(int32_t status)
{
    done_ = false;
    status_ = status;
    start_tick_ = progress_tick_ = plat::get_tick_count();
    received_ = 0;
    counted_.started();
}

void QovNetStream::on_progress(int32_t status, int64_t total, int32_t bytes)
{
    status_ = status;
    // A progress call with no bytes carries the announced size. The block is sized to it at once
    // when it is within the default limit.
    if (bytes == 0 && target_)
        target_->take_announced(total, plat::NetLimits {}.max_bytes);
    received_ += bytes;
    total_ = total;
    if (bytes != 0) {
        // Only real bytes reset the clock, so the time-out counts idle time alone.
        progress_tick_ = plat::get_tick_count();
        counted_.add(bytes);
    }
}

void QovNetStream::on_complete(int32_t status)
{
    done_ = true;
    status_ = status;
    progress_tick_ = plat::get_tick_count();
    // A server that never announced a size has sent all it had.
    if (status == 0 && total_ < 0)
        total_ = received_;
    counted_.end();
}
