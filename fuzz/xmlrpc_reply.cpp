// Fuzz target: the XML-RPC reply decoder (XMLRPC::Client::ProcessResponse, which reads every
// reply body of status 200 from a live server).
//
// Oracles, for an owner that lets errors stand (as the deploy control does):
// - a reply gives a value or an error, never both, and never two errors;
// - a reply whose value is nothing gives one error (the client reports those as 500, see
//   Client::Event_PageReceived): the owner is told something exactly once;
// - the memory the decoding holds at its peak is bounded by a fixed multiple of the reply's
//   size (no reply can make the program grow without bound); the libFuzzer options of the
//   target (bench/fuzz) cap single allocations and the whole process besides.
// An owner that claims its errors (the credentials dialog) is driven too, for crashes.

#include "FuzzSupport.h"

#include "app/App.h"
#include "app/XMLRPCReplyReceiver.h"
#include "xmlrpc/Client.h"
#include "xmlrpc/Value.h"

#include <sanitizer/allocator_interface.h>

#include <atomic>
#include <cstdint>
#include <memory>

namespace {

class Receiver : public XMLRPCReplyReceiver
{
public:
    void ResponseReceived(const QString &, const XMLRPC::Value &) override { ++replies; }
    bool DoError(qint64, const QString &) override
    {
        ++errors;
        return claim;
    }
    int replies = 0;
    int errors = 0;
    bool claim = false;
};

// Bytes held by live allocations, and their peak since the last reset.
std::atomic<bool> g_counting { false };
std::atomic<std::int64_t> g_live { 0 };
std::atomic<std::int64_t> g_peak { 0 };

void onMalloc(const volatile void *, std::size_t size)
{
    if (!g_counting.load(std::memory_order_relaxed))
        return;
    const std::int64_t now = g_live.fetch_add(std::int64_t(size)) + std::int64_t(size);
    std::int64_t peak = g_peak.load();
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) { }
}

void onFree(const volatile void *ptr)
{
    if (!g_counting.load(std::memory_order_relaxed) || !ptr)
        return;
    const void *p = const_cast<const void *>(ptr);
    if (__sanitizer_get_ownership(p))
        g_live.fetch_sub(std::int64_t(__sanitizer_get_allocated_size(p)));
}

App *g_app = nullptr;
Receiver *g_receiver = nullptr;

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    fuzz::start(argc, argv);
    g_app = new App;
    g_receiver = new Receiver;
    App::registerReplyReceiver(QString::fromLatin1(App::DeployReceiverID), g_receiver);
    __sanitizer_install_malloc_and_free_hooks(onMalloc, onFree);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return 0;
    // The first byte: whether the owner claims its errors. The rest is the body.
    const bool claim = data[0] & 1;
    const QByteArray body(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    std::shared_ptr<XMLRPC::Client> client = XMLRPC::Client::create();
    client->setID(QString::fromLatin1(App::DeployReceiverID));
    g_receiver->replies = 0;
    g_receiver->errors = 0;
    g_receiver->claim = claim;

    g_live = 0;
    g_peak = 0;
    g_counting = true;
    XMLRPC::Value value = client->ProcessResponse(body);
    g_counting = false;
    const std::int64_t peak = g_peak.load();

    FUZZ_CHECK(peak <= 256 * std::int64_t(body.size()) + (std::int64_t(4) << 20),
               "decoding a reply held more memory than a fixed multiple of its size");
    if (!claim) {
        FUZZ_CHECK(g_receiver->errors <= 1, "one reply gave two errors");
        FUZZ_CHECK(value.isNil() || g_receiver->errors == 0, "one reply gave a value and an error");
    }
    // Whatever it decoded must be usable as a value: compared, printed, converted.
    FUZZ_CHECK(value == value, "a decoded value is not equal to itself");
    (void)value.debugText();
    (void)value.toString();
    return 0;
}
