/*
 * Links this program with other programs of the same user through a shared meeting folder, where
 * each takes a numbered seat with a listening socket. A background I/O thread polls a control
 * eventfd, the listener and every connection. Each frame it reads is handled in one of three ways:
 * an answer to one of this program's requests is matched by serial in the pending map, a snapshot
 * request is answered at once from the last published window list, and any other frame is decoded
 * and queued in `incoming` for the window thread, which it wakes through an eventfd and an
 * optional waker. The window thread writes requests, waits on that eventfd until the I/O thread
 * marks the pending entry done, and takes queued arrivals with ipc_core_take_incoming. One mutex
 * guards the connection lists, pending requests, queued arrivals and published windows; calls that
 * reach other programs fail until a start succeeds.
 */
#include "platform/ipc/ipc.h"

#include "platform/ipc/ipc_atoms.h"
#include "platform/ipc/ipc_core.h"
#include "platform/ipc/ipc_folder.h"
#include "platform/kernel/atom.h"
#include "platform/kernel/error.h"
#include "platform/kernel/host_signals.h"
#include "platform/window/message.h"
#include "platform/window/window_hooks.h"
#include "platform/window/wintree.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <deque>
#include <map>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <thread>
#include <time.h>
#include <unistd.h>

namespace plat {

// Bytes asked of recv at once; read_connection reads until the socket would block, and the
// connection's reader joins a frame that spans several reads.
constexpr size_t kReadChunk = 64 * 1024;
// How long the I/O thread may spend writing one answer to a program that does not read.
constexpr uint32_t kAnswerWriteMs = 1000;
// The most arrivals that may wait for the window thread, as many as a queue holds posts.
constexpr size_t kIncomingLimit = kPostedMessageLimit;
// Total copy_data bytes that may wait in `incoming`, room for four of the largest copies;
// queue_incoming refuses an arrival past it, which closes that connection.
constexpr size_t kIncomingBytesLimit = 4 * size_t(kCopyDataMax);

// A request of this program awaiting its answer, keyed by serial. Only `via` may answer it; `done`
// is set when an answer decodes or when `via` is dropped (then `error` is
// ERROR_INVALID_WINDOW_HANDLE); `reply` or `snapshot` is filled by the frame's kind.
struct Pending {
    std::shared_ptr<IpcConnection> via;
    bool done = false;
    uint32_t error = 0;
    ReplyFrame reply;
    ProgramSnapshot snapshot;
};

struct IpcState {
    bool active = false;
    uint32_t stops = 0; // how often it stopped: a snapshot published before belongs to no one
    MeetingFolder folder;
    FolderSeat seat;
    int wake_fd = -1; // the window thread's: something arrived
    int control_fd = -1; // the I/O thread's: the set of connections changed, or stop
    std::thread io;
    std::atomic<bool> stopping { false };
    // An extra way to wake the window thread, called after the eventfd is signalled; atomic
    // because the I/O thread reads it while ipc_set_waker may change it.
    std::atomic<void (*)()> waker { nullptr };
    // Monotonic milliseconds of the window thread's last look at its queue; it gives ms_since_look
    // in snapshots and decides program_hung.
    std::atomic<uint64_t> last_look { 0 };
    uint32_t pid = 0;

    std::mutex lock; // everything below
    std::vector<std::shared_ptr<IpcConnection>> connections;
    std::map<uint32_t, std::shared_ptr<IpcConnection>> outgoing; // by program number
    // Entries are made by start_request and removed by finished, give_up or a failed write; a
    // dropped connection marks its entries done instead of removing them.
    std::map<uint32_t, Pending> pending; // by serial
    std::deque<IpcIncoming> incoming;
    size_t incoming_bytes = 0; // copied bytes among them
    std::vector<SnapshotWindow> windows;
    // Serial 0 is skipped when it wraps; one-way frames from ipc_core_send_only carry 0.
    uint32_t next_serial = 1;

    // Monotonic ms up to which ipc_serve_wait keeps waiting, 0 when not serving; only the window
    // thread touches it, so it is outside the lock.
    uint64_t serve_until = 0; // the window thread's
};

static IpcState s_ipc;

// The descriptor is closed only here; drop_connection_locked merely shuts it down, so it stays
// valid while the I/O thread or a writer still holds the shared pointer.
IpcConnection::~IpcConnection()
{
    if (fd >= 0)
        close(fd);
}

// Monotonic, so clock changes do not move deadlines: tv_sec 5 and tv_nsec 250000000 give 5250.
uint64_t ipc_now_ms()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint64_t(now.tv_sec) * 1000 + uint64_t(now.tv_nsec) / 1000000;
}

// Adds 1 to an eventfd's counter, making it readable; the result is ignored because a waiting poll
// needs only the descriptor to be readable.
static void signal_fd(int fd)
{
    uint64_t one = 1;
    ssize_t ignored = write(fd, &one, sizeof one);
    (void)ignored;
}

// One read of an eventfd takes and resets the whole counter, so several signals make one wakeup;
// with nothing pending the nonblocking read just fails.
static void drain_fd(int fd)
{
    uint64_t count = 0;
    ssize_t ignored = read(fd, &count, sizeof count);
    (void)ignored;
}

// The eventfd serves a window thread that polls it (ipc_wait_for_arrival, ipc_serve_wait or
// ipc_wake_descriptor's user); the waker serves one waiting elsewhere.
static void wake_window_thread()
{
    signal_fd(s_ipc.wake_fd);
    if (auto waker = s_ipc.waker.load())
        waker();
}

// Writes a whole frame within the deadline. A frame cut short would leave the stream
// unreadable, so a write that fails or runs out of time shuts the connection.
static uint32_t write_frame(
    IpcConnection& connection, const std::vector<uint8_t>& frame, uint64_t deadline)
{
    // The window thread's requests and replies and the I/O thread's snapshot answers can write one
    // connection; the lock keeps their frames from interleaving.
    std::lock_guard<std::mutex> guard(connection.write_lock);
    size_t done = 0;
    while (done < frame.size()) {
        // MSG_NOSIGNAL makes a closed peer an EPIPE error, handled by the last branch, instead of
        // a SIGPIPE.
        ssize_t written
            = ::send(connection.fd, frame.data() + done, frame.size() - done, MSG_NOSIGNAL);
        if (written > 0) {
            done += size_t(written);
            continue;
        }
        if (written < 0 && errno == EINTR)
            continue;
        // The socket is nonblocking: wait until it is writable, at most the time left and at most
        // 60 s per poll, then loop to try again and recheck the deadline.
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            uint64_t now = ipc_now_ms();
            if (now < deadline) {
                pollfd out { connection.fd, POLLOUT, 0 };
                poll(&out, 1, int(std::min<uint64_t>(deadline - now, 60000)));
                continue;
            }
            // Shut down, not closed: the connection still owns the descriptor, and the I/O
            // thread's next read of it ends and drops the connection.
            shutdown(connection.fd, SHUT_RDWR);
            return ERROR_TIMEOUT;
        }
        shutdown(connection.fd, SHUT_RDWR);
        return ERROR_INVALID_WINDOW_HANDLE;
    }
    return 0;
}

// Under the lock: forgets a connection and fails what waits on it.
static void drop_connection_locked(const std::shared_ptr<IpcConnection>& connection)
{
    // The flag makes dropping happen once, since the I/O thread and a failed writer may both drop
    // the same connection.
    if (connection->closed)
        return;
    connection->closed = true;
    shutdown(connection->fd, SHUT_RDWR);
    auto& all = s_ipc.connections;
    // Leaving `connections` takes it out of the I/O thread's next poll set; the copy held in
    // io_thread's `order` keeps it alive until that round ends.
    all.erase(std::remove(all.begin(), all.end(), connection), all.end());
    // Outgoing entries for it are removed so that connection_to connects afresh next time.
    for (auto it = s_ipc.outgoing.begin(); it != s_ipc.outgoing.end();) {
        if (it->second == connection)
            it = s_ipc.outgoing.erase(it);
        else
            ++it;
    }
    // Waiting requests are marked failed rather than erased, so the requester's loop sees the
    // failure at once instead of waiting out its deadline.
    for (auto& [serial, pending] : s_ipc.pending) {
        if (pending.via == connection && !pending.done) {
            pending.done = true;
            pending.error = ERROR_INVALID_WINDOW_HANDLE;
        }
    }
}

// Runs on the I/O thread, so a program whose window thread is stuck still answers. The inner min
// keeps the subtraction from wrapping when last_look is later than now; now 10000 and last_look
// 9400 give 600. A failed write is not reported: write_frame has already shut the connection.
static void answer_snapshot(const std::shared_ptr<IpcConnection>& connection, uint32_t serial)
{
    ProgramSnapshot snapshot;
    snapshot.pid = s_ipc.pid;
    uint64_t now = ipc_now_ms();
    snapshot.ms_since_look
        = uint32_t(std::min<uint64_t>(now - std::min(now, s_ipc.last_look.load()), 0xFFFFFFFF));
    {
        std::lock_guard<std::mutex> guard(s_ipc.lock);
        snapshot.windows = s_ipc.windows;
    }
    write_frame(*connection,
        frame_encode(FrameKind::snapshot, serial, frame_encode_snapshot(snapshot)),
        now + kAnswerWriteMs);
}

// Hung when the last look is more than kIpcHungMs old; a last look at or after now counts as not
// hung.
static bool program_hung()
{
    uint64_t now = ipc_now_ms();
    uint64_t looked = s_ipc.last_look.load();
    return looked < now && now - looked > kIpcHungMs;
}

// The answer to one of this program's requests; only the connection the request went by
// may answer it.
static bool take_answer(const std::shared_ptr<IpcConnection>& connection, const Frame& frame)
{
    std::lock_guard<std::mutex> guard(s_ipc.lock);
    auto found = s_ipc.pending.find(frame.serial);
    if (found == s_ipc.pending.end() || found->second.done || found->second.via != connection)
        return true; // a request given up on: its late answer goes nowhere
    Pending& pending = found->second;
    // A payload that does not decode returns false, which closes the connection, and dropping it
    // marks this request failed for the requester.
    bool good = frame.kind == FrameKind::reply
        ? frame_decode_reply(frame.payload, pending.reply)
        : frame_decode_snapshot(frame.payload, pending.snapshot);
    if (!good)
        return false;
    pending.done = true;
    return true;
}

// A frame the window thread is to handle, decoded here so that a bad one closes the
// connection at once.
static bool queue_incoming(const std::shared_ptr<IpcConnection>& connection, Frame& frame)
{
    IpcIncoming incoming;
    incoming.kind = frame.kind;
    incoming.serial = frame.serial;
    incoming.from = connection;
    bool good = false;
    switch (frame.kind) {
    case FrameKind::send:
    // Any other kind leaves `good` false, so an unexpected frame kind closes the connection.
    case FrameKind::post: good = frame_decode_message(frame.payload, incoming.message); break;
    case FrameKind::copy_data: good = frame_decode_copy(frame.payload, incoming.copy); break;
    case FrameKind::place: good = frame_decode_place(frame.payload, incoming.place); break;
    default: break;
    }
    if (!good)
        return false;
    bool sent = frame.kind != FrameKind::post;
    bool abort_if_hung
        = frame.kind == FrameKind::send && (incoming.message.flags & kSendAbortIfHung);
    // A send flagged abort-if-hung to a program that has not looked lately is answered
    // ERROR_TIMEOUT straight from the I/O thread and never queued.
    if (sent && abort_if_hung && program_hung()) {
        ipc_core_reply(incoming, 0, ERROR_TIMEOUT);
        return true;
    }
    std::lock_guard<std::mutex> guard(s_ipc.lock);
    // A program that floods this one while its window thread is busy is cut off.
    size_t bytes = incoming.copy.bytes.size();
    // The byte test is written as a subtraction so it cannot overflow; incoming_bytes never
    // exceeds the limit, so the subtraction does not wrap. Frames that are not copies add their
    // empty byte vector, 0.
    if (s_ipc.incoming.size() >= kIncomingLimit
        || bytes > kIncomingBytesLimit - s_ipc.incoming_bytes)
        return false;
    s_ipc.incoming_bytes += bytes;
    s_ipc.incoming.push_back(std::move(incoming));
    return true;
}

// False when the connection must close.
static bool handle_frame(const std::shared_ptr<IpcConnection>& connection, Frame& frame)
{
    // Answers and snapshot requests are handled on the I/O thread; every other frame waits for the
    // window thread.
    switch (frame.kind) {
    case FrameKind::reply:
    case FrameKind::snapshot: return take_answer(connection, frame);
    case FrameKind::snapshot_request: answer_snapshot(connection, frame.serial); return true;
    default: return queue_incoming(connection, frame);
    }
}

// Reads what a connection has; false when it ended or sent something that cannot be trusted.
static bool read_connection(const std::shared_ptr<IpcConnection>& connection)
{
    std::vector<uint8_t> buffer(kReadChunk);
    std::vector<Frame> frames;
    for (;;) {
        // Reads until the nonblocking socket has nothing more; got 0 is the peer's orderly end.
        ssize_t got = recv(connection->fd, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (got <= 0)
            return false;
        // The reader appends each whole frame to `frames`, keeping a partial one for the next
        // chunk; false means the stream is malformed.
        if (!connection->reader.feed(buffer.data(), size_t(got), frames))
            return false;
        for (Frame& frame : frames) {
            if (!handle_frame(connection, frame))
                return false;
        }
        // Cleared so the next chunk's frames are not handled twice.
        frames.clear();
    }
    return true;
}

// A nonzero `program` marks a connection this program opened; it goes into `outgoing` so later
// requests to that program reuse it. Accepted connections pass 0 and carry only the peer's
// requests, whose replies go back by IpcIncoming::from.
static std::shared_ptr<IpcConnection> add_connection(int fd, uint32_t program, uint32_t pid)
{
    auto connection = std::make_shared<IpcConnection>();
    connection->fd = fd;
    connection->program = program;
    connection->peer_pid = pid;
    std::lock_guard<std::mutex> guard(s_ipc.lock);
    s_ipc.connections.push_back(connection);
    if (program)
        s_ipc.outgoing[program] = connection;
    return connection;
}

// Another program connects: only the same user's.
static void accept_connections()
{
    for (;;) {
        // Accepts until the listener has none left; new sockets are nonblocking to suit the read
        // and write loops.
        int fd = accept4(s_ipc.seat.listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return;
        uint32_t uid = 0;
        uint32_t pid = 0;
        // A peer whose credentials cannot be read or whose user differs is closed at once.
        if (!ipc_peer_credentials(fd, uid, pid) || uid != getuid()) {
            close(fd);
            continue;
        }
        add_connection(fd, 0, pid);
    }
}

static void io_thread()
{
    std::vector<pollfd> watched;
    std::vector<std::shared_ptr<IpcConnection>> order;
    while (!s_ipc.stopping.load()) {
        // Rebuilt each round because connections come and go: slot 0 is the control fd, slot 1 the
        // listener, connection i is slot i + 2.
        watched.assign({ { s_ipc.control_fd, POLLIN, 0 }, { s_ipc.seat.listen_fd, POLLIN, 0 } });
        {
            std::lock_guard<std::mutex> guard(s_ipc.lock);
            // Copied under the lock so poll runs without it; a connection dropped meanwhile stays
            // alive through `order`.
            order = s_ipc.connections;
        }
        for (auto& connection : order)
            watched.push_back({ connection->fd, POLLIN, 0 });
        // A failed poll, such as one interrupted by a signal, retries after the stop check.
        if (poll(watched.data(), watched.size(), -1) < 0)
            continue;
        // Signalled by connection_to when a connection was added and by ipc_stop; draining it and
        // looping rebuilds the set.
        if (watched[0].revents)
            drain_fd(s_ipc.control_fd);
        if (watched[1].revents)
            accept_connections();
        // Set for any readable connection, even one that brought only an answer or closed, because
        // a window thread waiting in a request must wake to see its entry done.
        bool arrived = false;
        for (size_t i = 0; i < order.size(); i++) {
            if (!watched[i + 2].revents)
                continue;
            arrived = true;
            if (!read_connection(order[i])) {
                std::lock_guard<std::mutex> guard(s_ipc.lock);
                drop_connection_locked(order[i]);
            }
        }
        // Releasing the copies lets dropped connections be destroyed and their descriptors closed.
        order.clear();
        if (arrived)
            wake_window_thread();
    }
}

// The global atoms are the folder's while the program meets the others.
static Atom shared_atom_add(std::string_view name) { return ipc_atom_add(s_ipc.folder, name); }
static Atom shared_atom_find(std::string_view name) { return ipc_atom_find(s_ipc.folder, name); }
static Atom shared_atom_delete(Atom atom) { return ipc_atom_delete(s_ipc.folder, atom); }
static bool shared_atom_name(Atom atom, std::string& name)
{
    return ipc_atom_name(s_ipc.folder, atom, name);
}
// Installed by start_in and removed by ipc_stop, so atoms are shared only while the program is in
// a folder.
constexpr SharedAtomTable kSharedAtoms { shared_atom_add, shared_atom_find, shared_atom_delete,
    shared_atom_name };

// What the window layer asks of other programs' windows. It joins at the first meeting and
// stays: windows made meanwhile carry the program's number, and once the program leaves, ipc
// still answers for them as for any other program's (1400).
class IpcForWindows final : public WindowIpc {
public:
    bool active() override { return ipc_active(); }
    bool is_foreign(WindowHandle window) override { return ipc_is_foreign(window); }
    void pump() override { ipc_pump(); }
    bool send(WindowHandle window, uint32_t message, WParam wparam, LParam lparam, uint32_t flags,
        uint32_t timeout_ms, LResult& result) override
    {
        return ipc_send(window, message, wparam, lparam, flags, timeout_ms, result);
    }
    bool post(WindowHandle window, uint32_t message, WParam wparam, LParam lparam) override
    {
        return ipc_post(window, message, wparam, lparam);
    }
    bool place(const PlaceFrame& place, LResult& result) override
    {
        return ipc_place(place, result);
    }
    bool window_info(WindowHandle window, SnapshotWindow& out) override
    {
        return ipc_window_info(window, out);
    }
    std::vector<SnapshotWindow> other_windows() override { return ipc_other_windows(); }
};

static IpcForWindows s_for_windows;

// Joins the folder, which the program keeps open from now on; it is closed when it cannot.
static bool start_in(MeetingFolder& folder, std::string& reason)
{
    FolderSeat seat;
    if (!ipc_folder_take_seat(folder, seat, reason)) {
        ipc_folder_close(folder);
        return false;
    }
    s_ipc.folder = folder;
    s_ipc.seat = seat;
    s_ipc.pid = uint32_t(getpid());
    s_ipc.wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s_ipc.control_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    s_ipc.last_look = ipc_now_ms();
    s_ipc.stopping = false;
    s_ipc.active = true;
    atom_set_shared_table(&kSharedAtoms);
    wintree_set_program(seat.number);
    window_set_ipc(&s_for_windows);
    s_ipc.io = std::thread(io_thread);
    return true;
}

// Already active answers true and keeps the current folder, whatever the path.
bool ipc_start_in(const std::string& path, std::string& reason)
{
    if (s_ipc.active)
        return true;
    MeetingFolder folder;
    return ipc_folder_open(path, folder, reason) && start_in(folder, reason);
}

// Chooses a folder itself; the atexit handler is registered at most once, and it also covers a
// later start after a stop.
bool ipc_start(std::string& reason)
{
    if (s_ipc.active)
        return true;
    MeetingFolder folder;
    if (!ipc_folder_choose(folder, reason) || !start_in(folder, reason))
        return false;
    static bool registered = false;
    if (!registered) // a normal end removes the program's socket
        registered = std::atexit(ipc_stop) == 0;
    return true;
}

// The thread is stopped first (flag, then a control signal so its poll returns) and joined, so
// nothing reads the state while it is cleared. The loop ends because each drop removes the front
// connection; requests still pending are erased.
void ipc_stop()
{
    if (!s_ipc.active)
        return;
    s_ipc.stopping = true;
    signal_fd(s_ipc.control_fd);
    s_ipc.io.join();
    {
        std::lock_guard<std::mutex> guard(s_ipc.lock);
        while (!s_ipc.connections.empty())
            drop_connection_locked(s_ipc.connections.front());
        s_ipc.pending.clear();
        s_ipc.incoming.clear();
        s_ipc.incoming_bytes = 0;
        s_ipc.windows.clear();
        s_ipc.stops++;
    }
    ipc_folder_leave(s_ipc.folder, s_ipc.seat);
    ipc_folder_close(s_ipc.folder);
    close(s_ipc.wake_fd);
    close(s_ipc.control_fd);
    s_ipc.wake_fd = s_ipc.control_fd = -1;
    s_ipc.active = false;
    atom_set_shared_table(nullptr);
    // serve_until is reset so ipc_serve_wait answers false, and windows made after this carry
    // program 0.
    s_ipc.serve_until = 0;
    wintree_set_program(0);
}

bool ipc_active() { return s_ipc.active; }

uint32_t ipc_program_number() { return s_ipc.active ? s_ipc.seat.number : 0; }

std::string ipc_folder_path() { return s_ipc.active ? s_ipc.folder.path : std::string(); }

const MeetingFolder& ipc_folder() { return s_ipc.folder; }

// -1 while inactive, so a caller does not poll a closed descriptor.
int ipc_wake_descriptor() { return s_ipc.active ? s_ipc.wake_fd : -1; }

void ipc_set_waker(void (*waker)()) { s_ipc.waker = waker; }

// Waits up to ms, at most 60 s, then drains so the next wait blocks again; an arrival signalled
// before the call leaves the eventfd readable and is not missed.
bool ipc_wait_for_arrival(uint32_t ms)
{
    if (!s_ipc.active)
        return false;
    pollfd wake { s_ipc.wake_fd, POLLIN, 0 };
    bool arrived = poll(&wake, 1, int(std::min<uint32_t>(ms, 60000))) > 0;
    drain_fd(s_ipc.wake_fd);
    return arrived;
}

void ipc_core_looked() { s_ipc.last_look = ipc_now_ms(); }

uint32_t ipc_core_stops() { return s_ipc.stops; }

// The list is replaced only when it differs in id, style, rects, title or class name; a change in
// any other field is not stored.
void ipc_core_publish(std::vector<SnapshotWindow> windows)
{
    std::lock_guard<std::mutex> guard(s_ipc.lock);
    bool same = windows.size() == s_ipc.windows.size()
        && std::equal(windows.begin(), windows.end(), s_ipc.windows.begin(),
            [](const SnapshotWindow& a, const SnapshotWindow& b) {
                return a.id == b.id && a.style == b.style && a.window_rect == b.window_rect
                    && a.normal_rect == b.normal_rect && a.title == b.title
                    && a.class_name == b.class_name;
            });
    if (!same)
        s_ipc.windows = std::move(windows);
}

// Takes the earliest arrival. With sent_only, posts are skipped and stay queued in order, so a
// thread waiting in a send handles sends, copies and placements but not posts. The byte count is
// lowered before the element is moved out.
bool ipc_core_take_incoming(IpcIncoming& out, bool sent_only)
{
    std::lock_guard<std::mutex> guard(s_ipc.lock);
    for (auto it = s_ipc.incoming.begin(); it != s_ipc.incoming.end(); ++it) {
        if (sent_only && it->kind == FrameKind::post)
            continue;
        s_ipc.incoming_bytes -= it->copy.bytes.size();
        out = std::move(*it);
        s_ipc.incoming.erase(it);
        return true;
    }
    return false;
}

// Called by the window thread after handling a frame and by the I/O thread for a hung abort; a
// failed write is not reported, as write_frame shuts the connection.
void ipc_core_reply(const IpcIncoming& incoming, LResult result, uint32_t error)
{
    ReplyFrame reply { int64_t(result), error };
    std::vector<uint8_t> frame
        = frame_encode(FrameKind::reply, incoming.serial, frame_encode_reply(reply));
    write_frame(*incoming.from, frame, ipc_now_ms() + kIpcSendTimeoutMs);
}

// The connection to another program, made when there is none; null when nobody is there.
static std::shared_ptr<IpcConnection> connection_to(uint32_t program)
{
    // Program 0, numbers past kProgramNumberMax and this program's own number never get a
    // connection.
    if (!s_ipc.active || program == 0 || program > kProgramNumberMax
        || program == s_ipc.seat.number)
        return nullptr;
    {
        std::lock_guard<std::mutex> guard(s_ipc.lock);
        auto found = s_ipc.outgoing.find(program);
        if (found != s_ipc.outgoing.end())
            return found->second;
    }
    int fd = ipc_folder_connect(s_ipc.folder, program);
    if (fd < 0)
        return nullptr;
    uint32_t uid = 0;
    uint32_t pid = 0;
    // Only the pid is wanted here; if the credentials cannot be read it stays 0.
    ipc_peer_credentials(fd, uid, pid);
    auto connection = add_connection(fd, program, pid);
    // Wakes the I/O thread so the new socket joins its poll set and answers on it can be read.
    signal_fd(s_ipc.control_fd);
    return connection;
}

// The serial and pending entry are made before the write, so an answer arriving right after it
// finds its entry. A failed write erases the entry, drops the connection and lets the folder
// remove the peer's socket if it is stale.
static uint32_t start_request(uint32_t program, FrameKind kind, const std::vector<uint8_t>& payload,
    uint64_t deadline, uint32_t& serial)
{
    std::shared_ptr<IpcConnection> connection = connection_to(program);
    if (!connection)
        return ERROR_INVALID_WINDOW_HANDLE;
    {
        std::lock_guard<std::mutex> guard(s_ipc.lock);
        serial = s_ipc.next_serial++;
        if (serial == 0)
            serial = s_ipc.next_serial++;
        s_ipc.pending[serial].via = connection;
    }
    uint32_t error = write_frame(*connection, frame_encode(kind, serial, payload), deadline);
    if (error) {
        {
            std::lock_guard<std::mutex> guard(s_ipc.lock);
            s_ipc.pending.erase(serial);
            drop_connection_locked(connection);
        }
        ipc_folder_remove_if_stale(s_ipc.folder, program);
    }
    return error;
}

// Whether the request is answered; takes its entry when it is.
static bool finished(uint32_t serial, Pending& out)
{
    std::lock_guard<std::mutex> guard(s_ipc.lock);
    auto found = s_ipc.pending.find(serial);
    if (found == s_ipc.pending.end() || !found->second.done)
        return false;
    out = std::move(found->second);
    s_ipc.pending.erase(found);
    return true;
}

// After this a late answer finds no entry and take_answer discards it.
static void give_up(uint32_t serial)
{
    std::lock_guard<std::mutex> guard(s_ipc.lock);
    s_ipc.pending.erase(serial);
}

// Each round checks for the answer, then with run_sent handles one sent frame so a program sending
// back to this one while it waits is served, then checks the deadline, then waits. Timeout 500 at
// 1000 gives deadline 1500; at 1200 it waits at most 300 ms.
uint32_t ipc_core_request(uint32_t program, FrameKind kind, const std::vector<uint8_t>& payload,
    uint32_t timeout_ms, WhileWaiting waiting, ReplyFrame& reply)
{
    uint64_t deadline = ipc_now_ms() + timeout_ms;
    uint32_t serial = 0;
    if (uint32_t error = start_request(program, kind, payload, deadline, serial))
        return error;
    Pending answer;
    for (;;) {
        if (finished(serial, answer)) {
            // The program went away while it had the request: its socket may be stale now.
            if (answer.error == ERROR_INVALID_WINDOW_HANDLE)
                ipc_folder_remove_if_stale(s_ipc.folder, program);
            reply = answer.reply;
            return answer.error;
        }
        IpcIncoming incoming;
        if (waiting == WhileWaiting::run_sent && ipc_core_take_incoming(incoming, true)) {
            ipc_core_looked();
            ipc_deliver(incoming);
            continue;
        }
        uint64_t now = ipc_now_ms();
        if (now >= deadline) {
            give_up(serial);
            return ERROR_TIMEOUT;
        }
        if (waiting == WhileWaiting::run_sent)
            ipc_core_looked(); // waiting in a send counts as looking at the queue
        ipc_wait_for_arrival(uint32_t(deadline - now));
    }
}

// Serial 0 and no pending entry: it returns once the frame is written, with no answer awaited.
uint32_t ipc_core_send_only(uint32_t program, FrameKind kind, const std::vector<uint8_t>& payload)
{
    std::shared_ptr<IpcConnection> connection = connection_to(program);
    if (!connection)
        return ERROR_INVALID_WINDOW_HANDLE;
    uint32_t error = write_frame(
        *connection, frame_encode(kind, 0, payload), ipc_now_ms() + kIpcSendTimeoutMs);
    if (error) {
        {
            std::lock_guard<std::mutex> guard(s_ipc.lock);
            drop_connection_locked(connection);
        }
        ipc_folder_remove_if_stale(s_ipc.folder, program);
    }
    return error;
}

// All requests are written first and then awaited together, so the whole call waits at most
// kIpcSilentMs rather than that per program. Programs whose request could not be written are left
// out, and so are unanswered or failed ones.
std::vector<ProgramSnapshot> ipc_core_snapshots(uint32_t only)
{
    std::vector<ProgramSnapshot> out;
    if (!s_ipc.active)
        return out;
    std::vector<uint32_t> programs = only ? std::vector<uint32_t> { only }
                                          : ipc_folder_programs(s_ipc.folder, s_ipc.seat.number);
    uint64_t deadline = ipc_now_ms() + kIpcSilentMs;
    std::vector<uint32_t> serials;
    std::vector<uint32_t> asked;
    for (uint32_t program : programs) {
        uint32_t serial = 0;
        if (start_request(program, FrameKind::snapshot_request, {}, deadline, serial) == 0) {
            serials.push_back(serial);
            asked.push_back(program);
        }
    }
    std::vector<Pending> answers(serials.size());
    std::vector<bool> have(serials.size(), false);
    size_t left = serials.size();
    while (left > 0) {
        for (size_t i = 0; i < serials.size(); i++) {
            if (!have[i] && finished(serials[i], answers[i])) {
                have[i] = true;
                left--;
            }
        }
        uint64_t now = ipc_now_ms();
        if (left == 0 || now >= deadline)
            break;
        ipc_wait_for_arrival(uint32_t(deadline - now));
    }
    for (size_t i = 0; i < serials.size(); i++) {
        if (!have[i]) {
            give_up(serials[i]);
            continue;
        }
        if (answers[i].error)
            continue;
        // A program speaks only for its own windows.
        auto& windows = answers[i].snapshot.windows;
        // Windows whose id names another program are removed from the answer.
        windows.erase(std::remove_if(windows.begin(), windows.end(),
                          [&](const SnapshotWindow& w) {
                              return window_program_of(WindowHandle(w.id)) != asked[i];
                          }),
            windows.end());
        out.push_back(std::move(answers[i].snapshot));
    }
    return out;
}

// Only sets the deadline; ipc_serve_wait does the waiting in slices.
void ipc_serve(uint32_t ms) { s_ipc.serve_until = ipc_now_ms() + ms; }

// False when inactive, not serving or past the deadline, which clears it. Serving until 6000 at
// 5900 with ms 250 waits at most min(100, 250, 60000) = 100 ms.
bool ipc_serve_wait(uint32_t ms)
{
    if (!s_ipc.active || s_ipc.serve_until == 0)
        return false;
    uint64_t now = ipc_now_ms();
    if (now >= s_ipc.serve_until) {
        s_ipc.serve_until = 0;
        return false;
    }
    // A signal ends the wait too: serving is the one real-time wait of a headless run.
    pollfd wake[2] = { { s_ipc.wake_fd, POLLIN, 0 }, { host_signals_descriptor(), POLLIN, 0 } };
    poll(wake, 2, int(std::min<uint64_t>({ s_ipc.serve_until - now, ms, 60000 })));
    drain_fd(s_ipc.wake_fd);
    return true;
}

} // namespace plat
