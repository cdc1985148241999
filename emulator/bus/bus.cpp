// The emulated USB bus: devices on a umockdev testbed, the usbdevfs ioctls libusb issues, and the
// service thread that completes bulk-IN transfers from the devices.
#include "bus.h"

#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <malloc.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "descriptors.h"

namespace vexasim {
namespace {

// Bytes of bulk transfers a device may have in flight, like the kernel's usbfs memory limit.
constexpr size_t USBFS_MEMORY_LIMIT = size_t{16} << 20;
// A device that answers "wait" without a future time is asked again after a wake-up, or after
// this long at the latest.
constexpr auto IDLE_RECHECK = std::chrono::milliseconds(50);
// How soon umockdev reports a closed device node at the latest, as far as plug() waits for it.
constexpr auto CLOSE_SEEN_WITHIN = std::chrono::milliseconds(100);
// Capabilities of an xHCI host: libusb then submits one URB per bulk transfer, however large.
constexpr uint32_t CAPABILITIES =
    USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
    USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
constexpr int DEVICES_PER_BUS = 127;
constexpr int MAX_DEVICES = DEVICES_PER_BUS * 255;  // addresses are never reused
constexpr int USB_SPEED_HIGH_CODE = 3;              // enum usb_device_speed: USB_SPEED_HIGH
constexpr int USB_SPEED_SUPER_CODE = 5;             // USB_SPEED_SUPER

// An owned reference to umockdev ioctl data.
struct DataRef {
    UMockdevIoctlData* p = nullptr;
    DataRef() = default;
    explicit DataRef(UMockdevIoctlData* d) : p(d) {}
    DataRef(DataRef&& o) noexcept : p(o.p) { o.p = nullptr; }
    DataRef& operator=(DataRef&& o) noexcept {
        std::swap(p, o.p);
        return *this;
    }
    ~DataRef() {
        if (p) g_object_unref(p);
    }
    explicit operator bool() const { return p != nullptr; }
};

// Makes `len` bytes at the pointer stored at `offset` of `parent` readable and writable here;
// they are written back to the client when its ioctl completes.
DataRef resolve(UMockdevIoctlData* parent, size_t offset, size_t len) {
    if (len == 0) return {};
    GError* error = nullptr;
    UMockdevIoctlData* d = umockdev_ioctl_data_resolve(parent, offset, len, &error);
    if (error) g_error_free(error);
    return DataRef(d);
}

struct Urb {
    Urb(UMockdevIoctlClient* c, DataRef d) : client(c), data(std::move(d)) {}

    UMockdevIoctlClient* client;  // the open device node that submitted it (a key only)
    DataRef data;                 // the client's struct usbdevfs_urb
    uint8_t endpoint = 0;
    size_t length = 0;                   // bulk: the data the client asked for
    std::unique_ptr<uint8_t[]> payload;  // bulk IN: what the device sent, copied out at reap
    size_t actual = 0;
    int status = 0;
    bool busy = false;     // the service thread is asking the device to fill it
    bool discard = false;  // discarded while busy
    bool orphan = false;   // its client went away while busy
    Clock::time_point retry_at{};
};

}  // namespace

// One plugged (or formerly plugged) device. Nodes live as long as the bus, so the ioctl
// handler and the service thread may keep plain pointers to them.
struct Node {
    Bus::Impl* bus = nullptr;
    int id = 0;
    uint8_t busnum = 0, devnum = 0;
    int port = 0;  // the port libusb reads from the sysfs name "BUS-PORT"
    std::string syspath, devnode, fifo_path;
    std::shared_ptr<UsbDevice> device;
    Descriptors descriptors;
    UMockdevIoctlBase* handler = nullptr;
    int fifo = -1;
    std::atomic<bool> woken{false};  // a wake-up came: ask the device again at once
    std::atomic<int> resets{0};      // USB port resets the host asked for

    mutable std::mutex m;  // guards everything below
    bool gone = false;
    bool fifo_idle = false;  // the byte meaning "nothing to reap" is in the pipe
    std::list<Urb> pending, done;
    size_t in_flight = 0;
    std::map<UMockdevIoctlClient*, uint32_t> clients;  // open node -> claimed interfaces
};

struct Bus::Impl {
    UMockdevTestbed* testbed = nullptr;
    std::string root;

    mutable std::mutex nodes_m;
    std::map<int, std::unique_ptr<Node>> nodes;
    std::vector<Node*> live;  // plugged nodes, for the service thread
    int next_id = 1;

    std::mutex wake_m;
    std::condition_variable wake_cv;
    uint64_t wake_gen = 0;
    bool stopping = false;
    std::thread service;

    Impl();
    ~Impl();
    Node* find(int id) const;
    void wake();

    // The ioctl thread.
    void ioctl(Node& n, UMockdevIoctlClient* c);
    void submit(Node& n, UMockdevIoctlClient* c, UMockdevIoctlData* arg);
    void reap(Node& n, UMockdevIoctlClient* c, UMockdevIoctlData* arg);
    void discard(Node& n, UMockdevIoctlClient* c, UMockdevIoctlData* arg);
    void claim(Node& n, UMockdevIoctlClient* c, unsigned iface, bool release);
    static void prune(Node& n);
    void announce(Node& n, const std::vector<Node*>& older);
    void uevent(const std::string& sys_path, const char* action);

    // Pacing of uevents: a listening libusb queues only a few (a Unix datagram socket holds 10
    // by default) and umockdev aborts the process when a send finds the queue full.
    std::mutex uevent_m;
    Clock::time_point last_uevent{};
    int uevent_burst = 0;
    int control(Node& n, const ControlSetup& s, uint8_t* data);
    int standard_request(Node& n, const ControlSetup& s, uint8_t* data);

    // The service thread.
    void serve();
    void serve_node(Node& n, Clock::time_point& next);
    static std::vector<std::list<Urb>::iterator> due_transfers(Node& n, bool woken,
                                                               Clock::time_point& next);

    // With n.m held.
    static void finish(Node& n, std::list<Urb>::iterator it, int status, size_t actual);
    static void drop(Node& n, std::list<Urb>::iterator it);
    static void set_ready(Node& n, bool ready);
    static void settle(Node& n, std::list<Urb>::iterator it, const BulkReply& r,
                       Clock::time_point& next);
};

namespace {

gboolean on_ioctl(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
    auto* n = static_cast<Node*>(user);
    n->bus->ioctl(*n, client);
    return TRUE;
}

void on_client_connected(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer user) {
    auto* n = static_cast<Node*>(user);
    // umockdev reports no close of a node (in this version): the bus keeps the client alive and
    // asks it whether it is still connected (Impl::prune).
    g_object_ref(client);
    std::lock_guard<std::mutex> lock(n->m);
    n->clients[client] = 0;
}

// The sysfs attributes manufacturer, product and serial that lsusb and udev read, for the
// texts the device has; bytes outside printable ASCII (and the backslash) become '?'.
std::string string_attributes(const UsbStrings& strings) {
    std::string out;
    const std::pair<const char*, const std::string*> attributes[] = {
        {"manufacturer", &strings.manufacturer},
        {"product", &strings.product},
        {"serial", &strings.serial}};
    for (const auto& [name, text] : attributes) {
        if (text->empty()) continue;
        std::string shown = *text;
        for (char& c : shown)
            if (c < 0x20 || c > 0x7E || c == '\\') c = '?';
        out += std::string("A: ") + name + "=" + shown + "\\n\n";
    }
    return out;
}

std::string hex(const std::vector<uint8_t>& bytes) {
    std::string out;
    char b[3];
    for (uint8_t v : bytes) {
        snprintf(b, sizeof b, "%02x", v);
        out += b;
    }
    return out;
}

void complete(UMockdevIoctlClient* c, long result) {
    umockdev_ioctl_client_complete(c, result, 0);
}
void fail(UMockdevIoctlClient* c, int error) {
    umockdev_ioctl_client_complete(c, -1, error);
}

}  // namespace

Bus::Impl::Impl() {
    // A control transfer costs a few preload sleeps; the default 50 us timer slack doubles it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    // umockdev allocates a buffer per reaped URB: keep large ones on the heap instead of fresh
    // mmaps, whose page faults cap bulk throughput (a glibc that refuses 64 MiB takes 32).
    if (!mallopt(M_MMAP_THRESHOLD, 64 << 20)) mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 64 << 20);

    // umockdev's thread reads the environment while the testbed sets UMOCKDEV_DIR. Replacing a
    // variable only swaps a pointer; adding one may move the whole environment under its feet.
    setenv("UMOCKDEV_DIR", "", 0);
    testbed = umockdev_testbed_new();
    if (!testbed) throw std::runtime_error("vexasim: cannot create the umockdev testbed");
    gchar* dir = umockdev_testbed_get_root_dir(testbed);
    root = dir;
    g_free(dir);
    service = std::thread([this] { serve(); });
}

Bus::Impl::~Impl() {
    {
        std::lock_guard<std::mutex> lock(wake_m);
        stopping = true;
    }
    wake_cv.notify_all();
    service.join();
    for (auto& [id, n] : nodes) {
        std::lock_guard<std::mutex> lock(n->m);
        n->pending.clear();
        n->done.clear();
        for (auto& [client, mask] : n->clients) g_object_unref(client);
        n->clients.clear();
        if (n->device) n->device->set_wake({});
    }
    g_object_unref(testbed);  // stops umockdev's ioctl thread and removes the directory
    for (auto& [id, n] : nodes) {
        if (n->handler) g_object_unref(n->handler);
        if (n->fifo >= 0) close(n->fifo);
    }
}

Node* Bus::Impl::find(int id) const {
    std::lock_guard<std::mutex> lock(nodes_m);
    auto it = nodes.find(id);
    return it == nodes.end() ? nullptr : it->second.get();
}

void Bus::Impl::wake() {
    {
        std::lock_guard<std::mutex> lock(wake_m);
        ++wake_gen;
    }
    wake_cv.notify_one();
}

// The pipe behind a device node is "writable" for poll() only while it is empty; libusb waits
// for writable to reap. One byte in the one-page pipe therefore means "nothing to reap".
void Bus::Impl::set_ready(Node& n, bool ready) {
    if (n.fifo < 0 || ready != n.fifo_idle) return;
    char byte = 0;
    ssize_t r = ready ? read(n.fifo, &byte, 1) : write(n.fifo, &byte, 1);
    if (r == 1) n.fifo_idle = !ready;
}

void Bus::Impl::finish(Node& n, std::list<Urb>::iterator it, int status, size_t actual) {
    it->status = status;
    it->actual = actual;
    n.done.splice(n.done.end(), n.pending, it);
    set_ready(n, true);
}

void Bus::Impl::drop(Node& n, std::list<Urb>::iterator it) {
    n.in_flight -= it->length;
    if (it->busy) {
        it->orphan = true;  // the service thread erases it when the device returns
        return;
    }
    n.pending.erase(it);
}

void Bus::Impl::ioctl(Node& n, UMockdevIoctlClient* c) {
    const unsigned long request = umockdev_ioctl_client_get_request(c);
    UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(c);

    switch (request) {
        case USBDEVFS_GET_CAPABILITIES: {
            DataRef d = resolve(arg, 0, sizeof(uint32_t));
            if (!d) return fail(c, EFAULT);
            memcpy(d.p->data, &CAPABILITIES, sizeof CAPABILITIES);
            return complete(c, 0);
        }
        case USBDEVFS_REAPURB:  // answered like the non-blocking one: libusb only reaps when ready
        case USBDEVFS_REAPURBNDELAY:
            return reap(n, c, arg);
        case USBDEVFS_DISCARDURB:
            return discard(n, c, arg);
        default:
            break;
    }

    bool gone;
    {
        std::lock_guard<std::mutex> lock(n.m);
        gone = n.gone;
    }
    if (gone) return fail(c, ENODEV);

    switch (request) {
        case USBDEVFS_CLAIMINTERFACE:
        case USBDEVFS_RELEASEINTERFACE: {
            DataRef d = resolve(arg, 0, sizeof(unsigned));
            if (!d) return fail(c, EFAULT);
            unsigned iface;
            memcpy(&iface, d.p->data, sizeof iface);
            return claim(n, c, iface, request == USBDEVFS_RELEASEINTERFACE);
        }
        case USBDEVFS_DISCONNECT_CLAIM: {
            DataRef d = resolve(arg, 0, sizeof(usbdevfs_disconnect_claim));
            if (!d) return fail(c, EFAULT);
            unsigned iface;
            memcpy(&iface, d.p->data + offsetof(usbdevfs_disconnect_claim, interface),
                   sizeof iface);
            return claim(n, c, iface, false);
        }
        case USBDEVFS_SETINTERFACE: {
            DataRef d = resolve(arg, 0, sizeof(usbdevfs_setinterface));
            if (!d) return fail(c, EFAULT);
            usbdevfs_setinterface s;
            memcpy(&s, d.p->data, sizeof s);
            return s.interface == 0 && s.altsetting == 0 ? complete(c, 0) : fail(c, EINVAL);
        }
        case USBDEVFS_SETCONFIGURATION: {
            DataRef d = resolve(arg, 0, sizeof(int));
            if (!d) return fail(c, EFAULT);
            int value;
            memcpy(&value, d.p->data, sizeof value);
            return value == 1 || value == -1 ? complete(c, 0) : fail(c, EINVAL);
        }
        case USBDEVFS_CLEAR_HALT:
        case USBDEVFS_RESETEP: {
            DataRef d = resolve(arg, 0, sizeof(unsigned));
            if (!d) return fail(c, EFAULT);
            unsigned ep;
            memcpy(&ep, d.p->data, sizeof ep);
            bool known = std::find(std::begin(BULK_ENDPOINTS), std::end(BULK_ENDPOINTS), ep) !=
                         std::end(BULK_ENDPOINTS);
            return known ? complete(c, 0) : fail(c, EINVAL);
        }
        case USBDEVFS_RESET:
            ++n.resets;
            return complete(c, 0);
        case USBDEVFS_GETDRIVER:
        case USBDEVFS_IOCTL:
            return fail(c, ENODATA);  // no kernel driver is bound
        case USBDEVFS_GET_SPEED:
            return complete(c,
                            n.device->super_speed() ? USB_SPEED_SUPER_CODE : USB_SPEED_HIGH_CODE);
        case USBDEVFS_CONNECTINFO: {
            DataRef d = resolve(arg, 0, sizeof(usbdevfs_connectinfo));
            if (!d) return fail(c, EFAULT);
            usbdevfs_connectinfo info{};
            info.devnum = n.devnum;
            memcpy(d.p->data, &info, sizeof info);
            return complete(c, 0);
        }
        case USBDEVFS_CONTROL: {
            DataRef d = resolve(arg, 0, sizeof(usbdevfs_ctrltransfer));
            if (!d) return fail(c, EFAULT);
            usbdevfs_ctrltransfer t;
            memcpy(&t, d.p->data, sizeof t);
            ControlSetup s{t.bRequestType, t.bRequest, t.wValue, t.wIndex, t.wLength};
            DataRef buf = resolve(d.p, offsetof(usbdevfs_ctrltransfer, data), t.wLength);
            if (t.wLength && !buf) return fail(c, EFAULT);
            int r = control(n, s, buf ? buf.p->data : nullptr);
            if (r == UsbDevice::CONTROL_NO_ANSWER) return fail(c, ETIMEDOUT);  // cannot wait here
            return r < 0 ? fail(c, -r) : complete(c, r);
        }
        case USBDEVFS_SUBMITURB:
            return submit(n, c, arg);
        default:
            return fail(c, ENOTTY);
    }
}

void Bus::Impl::claim(Node& n, UMockdevIoctlClient* c, unsigned iface, bool release) {
    if (iface != 0) return fail(c, release ? EINVAL : ENOENT);  // one interface only
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(n.m);
        prune(n);
        for (auto& [client, mask] : n.clients)
            if (client != c && (mask & 1u) && !release) error = EBUSY;
        uint32_t& mask = n.clients[c];
        if (release && !(mask & 1u)) error = EINVAL;
        if (!error) mask = release ? 0u : 1u;
    }
    // Completing may run umockdev's loop: never with a node locked.
    error ? fail(c, error) : complete(c, 0);
}

void Bus::Impl::submit(Node& n, UMockdevIoctlClient* c, UMockdevIoctlData* arg) {
    DataRef data = resolve(arg, 0, sizeof(usbdevfs_urb));
    if (!data) return fail(c, EFAULT);
    usbdevfs_urb u;
    memcpy(&u, data.p->data, sizeof u);
    if (u.buffer_length < 0) return fail(c, EINVAL);
    const size_t length = static_cast<size_t>(u.buffer_length);

    if (u.type == USBDEVFS_URB_TYPE_CONTROL) {
        if ((u.endpoint & 0x7F) != 0 || length < 8) return fail(c, EINVAL);
        // Control URBs complete at once; the setup packet and data stage are read and written
        // in place, and reach the client when this ioctl completes.
        DataRef buf = resolve(data.p, offsetof(usbdevfs_urb, buffer), length);
        if (!buf) return fail(c, EFAULT);
        const uint8_t* p = buf.p->data;
        ControlSetup s{p[0], p[1], static_cast<uint16_t>(p[2] | p[3] << 8),
                       static_cast<uint16_t>(p[4] | p[5] << 8),
                       static_cast<uint16_t>(p[6] | p[7] << 8)};
        if (size_t{s.length} + 8 > length) return fail(c, EINVAL);
        int r = control(n, s, buf.p->data + 8);
        {
            std::lock_guard<std::mutex> lock(n.m);
            n.pending.emplace_back(c, std::move(data));
            // An unanswered request stays pending until it is discarded or the device goes.
            if (r != UsbDevice::CONTROL_NO_ANSWER)
                finish(n, std::prev(n.pending.end()), r < 0 ? r : 0,
                       r < 0 ? 0 : static_cast<size_t>(r));
        }
        return complete(c, 0);
    }

    const bool bulk_in = u.type == USBDEVFS_URB_TYPE_BULK &&
                         std::find(std::begin(BULK_ENDPOINTS), std::end(BULK_ENDPOINTS),
                                   u.endpoint) != std::end(BULK_ENDPOINTS);
    if (!bulk_in) return fail(c, ENOENT);  // the device has no other endpoints

    std::unique_ptr<uint8_t[]> payload(new (std::nothrow) uint8_t[std::max<size_t>(length, 1)]);
    if (!payload) return fail(c, ENOMEM);
    int error = 0;
    {
        std::lock_guard<std::mutex> lock(n.m);
        if (n.gone) {
            error = ENODEV;  // unplugged since the check in ioctl()
        } else if (length > USBFS_MEMORY_LIMIT - n.in_flight) {
            error = ENOMEM;
        } else {
            n.in_flight += length;
            Urb& urb = n.pending.emplace_back(c, std::move(data));
            urb.endpoint = u.endpoint;
            urb.length = length;
            urb.payload = std::move(payload);
        }
    }
    if (error) return fail(c, error);
    wake();
    complete(c, 0);
}

void Bus::Impl::reap(Node& n, UMockdevIoctlClient* c, UMockdevIoctlData* arg) {
    DataRef slot = resolve(arg, 0, sizeof(void*));
    if (!slot) return fail(c, EFAULT);
    std::list<Urb> taken;
    bool gone;
    {
        std::lock_guard<std::mutex> lock(n.m);
        gone = n.gone;
        auto it =
            std::find_if(n.done.begin(), n.done.end(), [c](const Urb& u) { return u.client == c; });
        if (it != n.done.end()) {
            taken.splice(taken.end(), n.done, it);
            n.in_flight -= taken.front().length;
            if (n.done.empty()) set_ready(n, false);
        }
    }
    if (taken.empty()) return fail(c, gone ? ENODEV : EAGAIN);
    Urb& u = taken.front();
    auto* raw = reinterpret_cast<usbdevfs_urb*>(u.data.p->data);
    raw->status = u.status;
    raw->actual_length = static_cast<int>(u.actual);
    if (u.payload && u.actual) {
        // The one copy of the payload into what umockdev writes back to the client's buffer.
        DataRef buf = resolve(u.data.p, offsetof(usbdevfs_urb, buffer), u.actual);
        if (!buf) return fail(c, EFAULT);
        memcpy(buf.p->data, u.payload.get(), u.actual);
    }
    umockdev_ioctl_data_set_ptr(slot.p, 0, u.data.p);
    complete(c, 0);
}

void Bus::Impl::discard(Node& n, UMockdevIoctlClient* c, UMockdevIoctlData* arg) {
    unsigned long address;  // the ioctl's argument is the client's URB pointer itself
    memcpy(&address, arg->data, sizeof address);
    bool found;
    {
        std::lock_guard<std::mutex> lock(n.m);
        auto it = std::find_if(n.pending.begin(), n.pending.end(), [&](const Urb& u) {
            return u.client == c && u.data.p->client_addr == address && !u.discard && !u.orphan;
        });
        found = it != n.pending.end();
        if (found && it->busy)
            it->discard = true;  // the service thread completes it when the device returns
        else if (found)
            finish(n, it, -ENOENT, 0);
    }
    found ? complete(c, 0) : fail(c, EINVAL);
}

// Forgets the clients whose node has been closed, with their transfers and claims, as the kernel
// does when a usbfs file is closed.
void Bus::Impl::prune(Node& n) {
    for (auto c = n.clients.begin(); c != n.clients.end();) {
        UMockdevIoctlClient* client = c->first;
        if (umockdev_ioctl_client_get_connected(client)) {
            ++c;
            continue;
        }
        c = n.clients.erase(c);
        for (auto it = n.pending.begin(); it != n.pending.end();) {
            auto next = std::next(it);
            if (it->client == client && !it->orphan) drop(n, it);
            it = next;
        }
        for (auto it = n.done.begin(); it != n.done.end();) {
            auto next = std::next(it);
            if (it->client == client) {
                n.in_flight -= it->length;
                n.done.erase(it);
            }
            it = next;
        }
        g_object_unref(client);
    }
    if (n.done.empty()) set_ready(n, false);
}

int Bus::Impl::control(Node& n, const ControlSetup& s, uint8_t* data) {
    if ((s.request_type & 0x60) == 0) return standard_request(n, s, data);
    int r = n.device->control(s, data);
    if (r == UsbDevice::CONTROL_NO_ANSWER) return r;
    if (r < 0) return -EPIPE;
    if (s.request_type & 0x80) return std::min<int>(r, s.length);
    return s.length;
}

int Bus::Impl::standard_request(Node& n, const ControlSetup& s, uint8_t* data) {
    enum : uint8_t {
        GET_STATUS = 0,
        CLEAR_FEATURE = 1,
        SET_FEATURE = 3,
        GET_DESCRIPTOR = 6,
        GET_CONFIGURATION = 8,
        SET_CONFIGURATION = 9,
        SET_INTERFACE = 11
    };
    auto reply = [&](const uint8_t* bytes, size_t size) {
        size_t count = std::min<size_t>(size, s.length);
        if (count) memcpy(data, bytes, count);
        return static_cast<int>(count);
    };
    const bool in = s.request_type & 0x80;
    switch (s.request) {
        case GET_STATUS: {
            const uint8_t status[2] = {0, 0};
            return in ? reply(status, 2) : -EPIPE;
        }
        case GET_CONFIGURATION: {
            const uint8_t value = 1;
            return in ? reply(&value, 1) : -EPIPE;
        }
        case GET_DESCRIPTOR: {
            if (!in) return -EPIPE;
            const uint8_t type = s.value >> 8, index = s.value & 0xFF;
            const Descriptors& d = n.descriptors;
            if (type == 1) return reply(d.device.data(), d.device.size());
            if (type == 2 && index == 0) return reply(d.config.data(), d.config.size());
            // Strings other than the language list exist in US English (0x0409) only.
            if (type == 3 && (index == 0 || s.index == 0x0409)) {
                std::vector<uint8_t> str = string_descriptor(d.strings, index);
                if (!str.empty()) return reply(str.data(), str.size());
            }
            if (type == 6 && index == 0 && !d.qualifier.empty())  // device qualifier
                return reply(d.qualifier.data(), d.qualifier.size());
            if (type == 0x0F && index == 0 && !d.bos.empty())  // BOS
                return reply(d.bos.data(), d.bos.size());
            return -EPIPE;
        }
        case CLEAR_FEATURE:
        case SET_FEATURE:
        case SET_CONFIGURATION:
        case SET_INTERFACE:
            return in ? -EPIPE : 0;
        default:
            return -EPIPE;
    }
}

void Bus::Impl::serve() {
    std::unique_lock<std::mutex> wl(wake_m);
    while (!stopping) {
        const uint64_t gen = wake_gen;
        wl.unlock();
        std::vector<Node*> snapshot;
        {
            std::lock_guard<std::mutex> lock(nodes_m);
            snapshot = live;
        }
        Clock::time_point next = Clock::time_point::max();
        for (Node* n : snapshot) serve_node(*n, next);
        wl.lock();
        auto changed = [&] { return stopping || wake_gen != gen; };
        if (next == Clock::time_point::max())
            wake_cv.wait(wl, changed);
        else
            wake_cv.wait_until(wl, next, changed);
    }
}

// A pass over one device: the transfers due are asked for, each answer settles its transfer.
void Bus::Impl::serve_node(Node& n, Clock::time_point& next) {
    const bool woken = n.woken.exchange(false);
    for (auto it : due_transfers(n, woken, next)) {
        const BulkReply r =
            n.device->bulk_in(it->endpoint, it->payload.get(), it->length, Clock::now());
        std::lock_guard<std::mutex> lock(n.m);
        settle(n, it, r, next);
    }
}

// The transfers to ask the device for now, marked busy; `next` learns when the others are due.
// Transfers on one endpoint complete in order: only the oldest of each is asked for.
std::vector<std::list<Urb>::iterator> Bus::Impl::due_transfers(Node& n, bool woken,
                                                               Clock::time_point& next) {
    std::vector<std::list<Urb>::iterator> due;
    std::lock_guard<std::mutex> lock(n.m);
    prune(n);
    const auto now = Clock::now();
    for (uint8_t ep : BULK_ENDPOINTS) {
        auto it = std::find_if(n.pending.begin(), n.pending.end(),
                               [ep](const Urb& u) { return u.endpoint == ep && !u.orphan; });
        if (it == n.pending.end() || it->busy || it->discard) continue;
        if (woken || it->retry_at <= now) {
            it->busy = true;
            due.push_back(it);
        } else {
            next = std::min(next, it->retry_at);
        }
    }
    return due;
}

// What became of a transfer while the device filled it decides first (it went away, was
// discarded, the device was unplugged); then the device's reply: data, a stall, or a time to ask
// again.
void Bus::Impl::settle(Node& n, std::list<Urb>::iterator it, const BulkReply& r,
                       Clock::time_point& next) {
    it->busy = false;
    // A transfer that ends lets the next one queued on its endpoint go at once, as a host
    // controller runs queued transfers back to back: the service pass comes round again now.
    if (it->orphan || it->discard || n.gone || r.kind != BulkReply::Kind::wait)
        next = std::min(next, Clock::now());
    if (it->orphan) {
        n.pending.erase(it);
    } else if (it->discard) {
        finish(n, it, -ENOENT, 0);
    } else if (n.gone) {
        finish(n, it, -ESHUTDOWN, 0);
    } else if (r.kind == BulkReply::Kind::data) {
        finish(n, it, 0, std::min(r.bytes, it->length));
    } else if (r.kind == BulkReply::Kind::stall) {
        finish(n, it, -EPIPE, 0);
    } else {
        const auto now = Clock::now();
        it->retry_at = r.retry_at > now ? r.retry_at : now + IDLE_RECHECK;
        next = std::min(next, it->retry_at);
    }
}

Bus::Bus() : impl_(std::make_unique<Impl>()) {}

Bus::~Bus() = default;

int Bus::plug(std::shared_ptr<UsbDevice> device, int same_port_as) {
    if (!device) throw std::invalid_argument("vexasim: plug() needs a device");
    int port = 0;
    if (same_port_as != 0) {
        Node* old = impl_->find(same_port_as);
        if (!old || plugged(same_port_as))
            throw std::invalid_argument(
                "vexasim: plug() into the port of a plugged or unknown device");
        port = old->port;
    }
    auto node = std::make_unique<Node>();
    Node& n = *node;
    n.bus = impl_.get();
    {
        std::lock_guard<std::mutex> lock(impl_->nodes_m);
        if (impl_->next_id > MAX_DEVICES) throw std::length_error("vexasim: bus is full");
        n.id = impl_->next_id++;
    }
    n.busnum = static_cast<uint8_t>(1 + (n.id - 1) / DEVICES_PER_BUS);
    n.devnum = static_cast<uint8_t>(1 + (n.id - 1) % DEVICES_PER_BUS);
    n.port = port ? port : n.devnum;
    n.device = std::move(device);
    n.descriptors = make_descriptors(n.device->vendor_id(), n.device->product_id(),
                                     n.device->super_speed(), n.device->strings());

    char buf[96];
    // libusb adds each device it finds at the head of its list, and its first scan walks sysfs
    // in path order. The paths therefore sort in reverse plug order, so that a scan lists the
    // devices in plug order. (Devices that arrive later by hotplug go to the head: newest first.)
    snprintf(buf, sizeof buf, "/devices/vexasim/%05d/%u-%d", MAX_DEVICES - n.id, n.busnum, n.port);
    n.syspath = buf;
    snprintf(buf, sizeof buf, "/dev/bus/usb/%03u/%03u", n.busnum, n.devnum);
    n.devnode = buf;
    n.fifo_path = impl_->root + n.devnode;

    // The node is a FIFO rather than umockdev's plain file, so that poll() on it tells libusb
    // whether there is something to reap (see set_ready).
    const std::string dir = n.fifo_path.substr(0, n.fifo_path.rfind('/'));
    for (size_t pos = dir.find('/', impl_->root.size() + 1); pos != std::string::npos;
         pos = dir.find('/', pos + 1))
        mkdir(dir.substr(0, pos).c_str(), 0755);
    mkdir(dir.c_str(), 0755);
    if (mkfifo(n.fifo_path.c_str(), 0666) != 0 ||
        (n.fifo = open(n.fifo_path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC)) < 0)
        throw std::runtime_error("vexasim: cannot create device node " + n.fifo_path);
    fcntl(n.fifo, F_SETPIPE_SZ, 4096);
    Impl::set_ready(n, false);

    n.handler = umockdev_ioctl_base_new();
    g_signal_connect(n.handler, "handle-ioctl", G_CALLBACK(on_ioctl), &n);
    g_signal_connect(n.handler, "client-connected", G_CALLBACK(on_client_connected), &n);
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(impl_->testbed, n.devnode.c_str(), n.handler, &error)) {
        if (error) g_error_free(error);
        throw std::runtime_error("vexasim: cannot attach the ioctl handler to " + n.devnode);
    }

    const bool super = n.device->super_speed();
    snprintf(buf, sizeof buf, "%04x/%x/100", n.device->vendor_id(), n.device->product_id());
    std::string product = buf;
    snprintf(buf, sizeof buf, "%03u", n.busnum);
    std::string busnum3 = buf;
    snprintf(buf, sizeof buf, "%03u", n.devnum);
    std::string devnum3 = buf;
    std::vector<uint8_t> all = n.descriptors.device;
    all.insert(all.end(), n.descriptors.config.begin(), n.descriptors.config.end());
    std::string record =
        "P: " + n.syspath + "\n" +
        "E: SUBSYSTEM=usb\n"
        "E: DEVTYPE=usb_device\n"
        "E: DEVNAME=" +
        n.devnode + "\n" + "E: BUSNUM=" + busnum3 + "\n" + "E: DEVNUM=" + devnum3 + "\n" +
        "E: PRODUCT=" + product + "\n" + "A: busnum=" + std::to_string(n.busnum) + "\\n\n" +
        "A: devnum=" + std::to_string(n.devnum) + "\\n\n" + "A: speed=" + (super ? "5000" : "480") +
        "\\n\n" + "A: bConfigurationValue=1\\n\n" + string_attributes(n.descriptors.strings) +
        "H: descriptors=" + hex(all) + "\n";
    if (!umockdev_testbed_add_from_string(impl_->testbed, record.c_str(), &error)) {
        std::string why = error ? error->message : "";
        if (error) g_error_free(error);
        throw std::runtime_error("vexasim: cannot add " + n.syspath + ": " + why);
    }

    Impl* impl = impl_.get();
    Node* np = &n;
    n.device->set_wake([impl, np] {
        np->woken = true;
        impl->wake();
    });
    const int id = n.id;
    std::vector<Node*> older;
    {
        std::lock_guard<std::mutex> lock(impl_->nodes_m);
        older = impl_->live;
        impl_->live.push_back(np);
        impl_->nodes.emplace(id, std::move(node));
    }
    impl_->announce(*np, older);
    return id;
}

// A libusb that is already running adds an arriving device at the head of its list, so it would
// list devices newest first. When no older device is open, they are announced again after the
// new one, newest first, which leaves them in plug order. (An open device cannot be announced
// again: libusb would take its handles for gone. The new device then comes first.)
void Bus::Impl::announce(Node& n, const std::vector<Node*>& older) {
    // A node closed just before is seen closed a moment later: give that moment.
    const auto limit = Clock::now() + CLOSE_SEEN_WITHIN;
    bool all_idle;
    for (;;) {
        all_idle = true;
        for (Node* o : older) {
            std::lock_guard<std::mutex> lock(o->m);
            prune(*o);
            all_idle = all_idle && o->clients.empty();
        }
        if (all_idle || Clock::now() > limit) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    auto event = [this](const Node& node, const char* action) {
        uevent("/sys" + node.syspath, action);
    };
    if (all_idle)
        for (Node* o : older) event(*o, "remove");
    event(n, "add");
    if (all_idle)
        for (auto o = older.rbegin(); o != older.rend(); ++o) event(**o, "add");
}

// Events closer than 20 ms to the one before form a burst; from the fifth on, each waits 2 ms
// so that libusb's event thread keeps up (a plug with many older devices sends 2n + 1 events).
void Bus::Impl::uevent(const std::string& sys_path, const char* action) {
    std::lock_guard<std::mutex> lock(uevent_m);
    if (Clock::now() - last_uevent > std::chrono::milliseconds(20)) uevent_burst = 0;
    if (++uevent_burst > 4) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    umockdev_testbed_uevent(testbed, sys_path.c_str(), action);
    last_uevent = Clock::now();
}

void Bus::unplug(int id) {
    Node* n = impl_->find(id);
    if (!n) return;
    {
        std::lock_guard<std::mutex> lock(n->m);
        if (n->gone) return;
        n->gone = true;
        for (auto it = n->pending.begin(); it != n->pending.end();) {
            auto next = std::next(it);
            if (!it->busy && !it->orphan) Impl::finish(*n, it, -ESHUTDOWN, 0);
            it = next;
        }
    }
    {
        std::lock_guard<std::mutex> lock(impl_->nodes_m);
        impl_->live.erase(std::remove(impl_->live.begin(), impl_->live.end(), n),
                          impl_->live.end());
    }
    n->device->set_wake({});
    const std::string sys = "/sys" + n->syspath;
    impl_->uevent(sys, "remove");
    umockdev_testbed_remove_device(impl_->testbed, sys.c_str());
    unlink(n->fifo_path.c_str());  // opening it again fails like for a vanished device
}

bool Bus::plugged(int id) const {
    Node* n = impl_->find(id);
    if (!n) return false;
    std::lock_guard<std::mutex> lock(n->m);
    return !n->gone;
}

int Bus::open_count(int id) const {
    Node* n = impl_->find(id);
    if (!n) return 0;
    std::lock_guard<std::mutex> lock(n->m);
    Impl::prune(*n);
    return static_cast<int>(n->clients.size());
}

int Bus::claimed_count(int id) const {
    Node* n = impl_->find(id);
    if (!n) return 0;
    std::lock_guard<std::mutex> lock(n->m);
    Impl::prune(*n);
    int count = 0;
    for (auto& [client, mask] : n->clients) count += __builtin_popcount(mask);
    return count;
}

int Bus::reset_count(int id) const {
    Node* n = impl_->find(id);
    return n ? n->resets.load() : 0;
}

size_t Bus::queued_bytes(int id) const {
    Node* n = impl_->find(id);
    if (!n) return 0;
    std::lock_guard<std::mutex> lock(n->m);
    return n->in_flight;
}

uint8_t Bus::bus_number(int id) const {
    Node* n = impl_->find(id);
    return n ? n->busnum : 0;
}

uint8_t Bus::device_address(int id) const {
    Node* n = impl_->find(id);
    return n ? n->devnum : 0;
}

std::string Bus::root_dir() const {
    return impl_->root;
}

}  // namespace vexasim
