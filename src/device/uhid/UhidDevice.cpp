/*
 * Exposes a simulated device model to the Linux kernel as a HID device through the uhid node.
 * Create builds a report descriptor from the model's report lengths and registers the device with
 * UHID_CREATE2. It then attaches a port whose read queue collects the model's input reports, and
 * starts a thread running Serve. Serve polls the node and an eventfd, answers kernel events,
 * passes output reports to the model and runs the model's tick once per millisecond. It also
 * forwards queued input reports as UHID_INPUT2 events, and every call into the model from that
 * thread holds the port's ModelLock. Destroy wakes and joins the thread before it detaches the
 * port and sends UHID_DESTROY.
 */
#include "device/uhid/UhidDevice.h"

#include "device/sim/SimDevice.h"
#include "device/sim/SimPort.h"

#include "core/Log.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <deque>

#include <fcntl.h>
#include <linux/input.h>
#include <linux/uhid.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace {

// Item prefixes of the report descriptor (short items: tag, type, size).
constexpr std::uint8_t kUsagePage16 = 0x06;
constexpr std::uint8_t kUsage8 = 0x09;
constexpr std::uint8_t kCollection8 = 0xA1;
constexpr std::uint8_t kEndCollection = 0xC0;
constexpr std::uint8_t kLogicalMinimum8 = 0x15;
constexpr std::uint8_t kLogicalMaximum16 = 0x26;
constexpr std::uint8_t kReportSize8 = 0x75;
constexpr std::uint8_t kReportID8 = 0x85;
constexpr std::uint8_t kReportCount8 = 0x95;
// The two-byte form, which AppendReportCount uses once a count exceeds 255.
constexpr std::uint8_t kReportCount16 = 0x96;
constexpr std::uint8_t kInput8 = 0x81;
constexpr std::uint8_t kOutput8 = 0x91;
// Data, Variable, Absolute.
constexpr std::uint8_t kDataVariable = 0x02;
constexpr std::uint8_t kApplication = 0x01;

// How often the model's tick runs, as in the simulated backend's threaded delivery.
constexpr auto kTickPeriod = std::chrono::milliseconds(1);

// Reads errno when called, so it must come right after the failing call, before anything else can
// overwrite errno.
QString ErrnoText()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Up to 255 the one-byte item is used, above that the two-byte one, low byte first: 300 gives
// kReportCount16, 0x2C, 0x01.
void AppendReportCount(std::vector<std::uint8_t> &out, int count)
{
    if (count <= 0xFF) {
        out.insert(out.end(), {kReportCount8, static_cast<std::uint8_t>(count)});
        return;
    }
    out.insert(out.end(), {kReportCount16, static_cast<std::uint8_t>(count & 0xFF),
                           static_cast<std::uint8_t>(count >> 8)});
}

// One report of byte-sized fields: [identifier], usage, count, main item.
void AppendReport(std::vector<std::uint8_t> &out, bool numbered, std::uint8_t reportID, std::uint8_t usage,
                  int dataBytes, std::uint8_t mainItem)
{
    // The field size comes from the header's Report Size of 8 bits, so dataBytes is also the count
    // of one-byte fields.
    if (numbered)
        out.insert(out.end(), {kReportID8, reportID});
    out.insert(out.end(), {kUsage8, usage});
    AppendReportCount(out, dataBytes);
    out.insert(out.end(), {mainItem, kDataVariable});
}

// 0 means there is no report in that direction. 1 is refused because the identifier byte counted
// in the length would leave no data byte.
bool Describable(int length)
{
    return length == 0 || (length >= 2 && length <= TUhidDevice::MaxReportByteLength);
}

} // namespace

// Returns nullopt when either length cannot be described. Example: output 64, input 64 and
// numbered reports give InputReportID and ReplyReportID with 63 input bytes each and
// OutputReportID with 63 output bytes.
std::optional<std::vector<std::uint8_t>>
TUhidDevice::ReportDescriptor(int outputReportByteLength, int inputReportByteLength, bool usesReportIDs)
{
    if (!Describable(outputReportByteLength) || !Describable(inputReportByteLength))
        return std::nullopt;
    std::vector<std::uint8_t> out = {
        kUsagePage16,      0x00, 0xFF, kUsage8,      0x01, kCollection8, kApplication, kLogicalMinimum8, 0x00,
        kLogicalMaximum16, 0xFF, 0x00, kReportSize8, 0x08};
    // Lengths count the identifier byte, also where reports are not numbered (hidraw's buffers
    // start with a 0 there).
    if (inputReportByteLength > 0) {
        AppendReport(out, usesReportIDs, InputReportID, 0x02, inputReportByteLength - 1, kInput8);
        // Only numbered devices get a second input report, and it has the same length as the
        // first. Without identifiers there is a single input report.
        if (usesReportIDs)
            AppendReport(out, true, ReplyReportID, 0x03, inputReportByteLength - 1, kInput8);
    }
    if (outputReportByteLength > 0)
        AppendReport(out, usesReportIDs, OutputReportID, 0x04, outputReportByteLength - 1, kOutput8);
    out.push_back(kEndCollection);
    return out;
}

TUhidDevice::TUhidDevice(std::shared_ptr<ISimDevice> model) : FModel(std::move(model)) {}

TUhidDevice::~TUhidDevice()
{
    // Stops the thread before any member it uses is destroyed.
    Destroy();
}

bool TUhidDevice::Create(QString &error, const char *uhidPath)
{
    if (IsCreated()) {
        error = QStringLiteral("the device exists already");
        return false;
    }
    // A model can serve only one port, and one that already has a port is hosted elsewhere.
    if (!FModel || FModel->Port()) {
        error = QStringLiteral("the model is hosted already");
        return false;
    }
    FUsesReportIDs = FModel->UsesReportIDs();
    const auto descriptor =
        ReportDescriptor(FModel->OutputReportByteLength(), FModel->InputReportByteLength(), FUsesReportIDs);
    if (!descriptor) {
        error = QStringLiteral("report lengths %1/%2 cannot be described")
                    .arg(FModel->OutputReportByteLength())
                    .arg(FModel->InputReportByteLength());
        return false;
    }

    const int fd = ::open(uhidPath, O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = QStringLiteral("cannot open %1: %2").arg(QString::fromLocal8Bit(uhidPath), ErrnoText());
        return false;
    }
    uhid_event event{};
    event.type = UHID_CREATE2;
    uhid_create2_req &create = event.u.create2;
    // Trimmed to leave one byte for a terminating zero. The event was zero-initialized, so the
    // remainder of name and phys stays 0.
    const QByteArray name = FModel->ProductName().toUtf8().left(sizeof create.name - 1);
    std::memcpy(create.name, name.constData(), static_cast<std::size_t>(name.size()));
    const QByteArray phys = QByteArrayLiteral("xqz-uhid/input0");
    std::memcpy(create.phys, phys.constData(), static_cast<std::size_t>(phys.size()));
    create.rd_size = static_cast<std::uint16_t>(descriptor->size());
    create.bus = BUS_USB;
    create.vendor = FModel->VendorID();
    create.product = FModel->ProductID();
    create.version = 0x0100;
    create.country = 0;
    std::memcpy(create.rd_data, descriptor->data(), descriptor->size());
    // The uhid node takes each event in one write. Anything shorter than the whole event counts as
    // refusal.
    if (::write(fd, &event, sizeof event) != static_cast<ssize_t>(sizeof event)) {
        error = QStringLiteral("the kernel refused the device: %1").arg(ErrnoText());
        ::close(fd);
        return false;
    }
    // Destroy writes to this descriptor so that the poll in Serve returns at once instead of
    // waiting for its time-out.
    FWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (FWakeFd < 0) {
        error = QStringLiteral("cannot create an event descriptor: %1").arg(ErrnoText());
        ::close(fd); // closing the node destroys the device
        return false;
    }
    FFd = fd;

    // The model pushes its input reports into a port as in the simulated backend; this thread
    // reads them from there like a read handle does. The port leads back to no simulated backend:
    // a model that unplugs or restarts itself stays plugged in here.
    FPort = std::make_shared<TSimPort>(false, std::make_shared<TSimBackendLink>(),
                                       QString::fromLocal8Bit(uhidPath));
    // The reader is added before the model gets the port, so the queue is already in place for the
    // model's first report.
    FInput = std::make_shared<TSimReadQueue>();
    FPort->AddReader(FInput);
    FModel->SetPort(FPort);

    // A previous Destroy left this true, and Serve would otherwise leave at once.
    FStop.store(false);
    FThread = std::thread([this] { Serve(); });
    return true;
}

void TUhidDevice::Destroy()
{
    if (!IsCreated())
        return;
    // The stop flag is set before the wake-up so the woken thread sees it. The write's result is
    // ignored because the flag is also checked after every poll, which waits at most about a
    // millisecond.
    FStop.store(true);
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t woken = ::write(FWakeFd, &one, sizeof one);
    if (FThread.joinable())
        FThread.join();

    // Runs only after the join, so no tick or output report can reach the model while it loses its
    // port.
    FPort->MarkGone();
    FModel->SetPort(nullptr);
    uhid_event event{};
    event.type = UHID_DESTROY;
    if (!WriteEvent(&event, sizeof event))
        LogMessage(etWarning,
                   QStringLiteral("uhid: destroying %1 failed: %2").arg(FModel->ProductName(), ErrnoText()));
    ::close(FFd);
    ::close(FWakeFd);
    // Clearing all state lets Create be called again on the same object.
    FFd = -1;
    FWakeFd = -1;
    FPort.reset();
    FInput.reset();
    FStarted.store(false);
    FOpenCount.store(0);
}

// Retries only on EINTR. A partial write or any other error returns false and leaves errno for the
// caller's message.
bool TUhidDevice::WriteEvent(const void *event, std::size_t size)
{
    for (;;) {
        const ssize_t written = ::write(FFd, event, size);
        if (written == static_cast<ssize_t>(size))
            return true;
        if (written < 0 && errno == EINTR)
            continue;
        return false;
    }
}

// Tick deadlines advance by fixed steps of kTickPeriod rather than by whenever the loop ran.
void TUhidDevice::Serve()
{
    auto nextTick = std::chrono::steady_clock::now() + kTickPeriod;
    while (!FStop.load()) {
        const auto now = std::chrono::steady_clock::now();
        // Rounded up so that poll does not return before the deadline and spin: with 0.3 ms left
        // it waits 1 ms.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(nextTick - now);
        pollfd fds[2] = {{FFd, POLLIN, 0}, {FWakeFd, POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(std::max<std::int64_t>(0, wait.count())));
        if (ready < 0 && errno != EINTR) {
            LogMessage(
                etError,
                QStringLiteral("uhid: waiting for %1 failed: %2").arg(FModel->ProductName(), ErrnoText()));
            break;
        }
        // Checked after poll so that a wake-up from Destroy exits before the node is touched.
        if (FStop.load())
            break;
        // Any error on the node ends the thread. The device itself stays registered until Destroy.
        if (ready > 0 && (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL))) {
            LogMessage(etError, QStringLiteral("uhid: the node of %1 failed").arg(FModel->ProductName()));
            break;
        }
        if (ready > 0 && (fds[0].revents & POLLIN) && !ReadKernelEvents())
            break;
        if (std::chrono::steady_clock::now() >= nextTick) {
            {
                // The same lock that HandleOutput takes, so a tick and an output report never run
                // in the model at once.
                std::lock_guard lock(FPort->ModelLock);
                FModel->OnTick();
            }
            nextTick += kTickPeriod;
            // After a stall (a slow virtual machine) carry on from now instead of catching up.
            const auto late = std::chrono::steady_clock::now();
            // If a tick ran 120 ms late, the next one is due 1 ms from now, instead of 120 ticks
            // firing back to back.
            if (late - nextTick > std::chrono::milliseconds(50))
                nextTick = late + kTickPeriod;
        }
        // Runs on every pass, after this pass's events and tick, so the reports they queued leave
        // in the same pass.
        SendPendingInput();
    }
}

// Drains the non-blocking node until EAGAIN. It returns false only on a read error, and that ends
// Serve.
bool TUhidDevice::ReadKernelEvents()
{
    uhid_event event;
    for (;;) {
        const ssize_t count = ::read(FFd, &event, sizeof event);
        if (count < 0) {
            if (errno == EINTR)
                continue;
            if (errno == EAGAIN)
                return true;
            LogMessage(etError, QStringLiteral("uhid: reading events of %1 failed: %2")
                                    .arg(FModel->ProductName(), ErrnoText()));
            return false;
        }
        // A read too short to hold the event type stops the draining without an error.
        if (count < static_cast<ssize_t>(sizeof event.type))
            return true;
        switch (event.type) {
        case UHID_START:
            FStarted.store(true);
            break;
        case UHID_STOP:
            FStarted.store(false);
            break;
        case UHID_OPEN:
            FOpenCount.fetch_add(1);
            break;
        case UHID_CLOSE:
            FOpenCount.fetch_sub(1);
            break;
        case UHID_OUTPUT:
            // Output reports only: hidraw writes arrive as these, nothing else sends any here.
            if (event.u.output.rtype == UHID_OUTPUT_REPORT)
                HandleOutput(event.u.output.data, std::min<std::size_t>(event.u.output.size, UHID_DATA_MAX));
            break;
        case UHID_GET_REPORT: {
            // The devices have no feature reports: refuse at once, so the caller does not wait
            // for the kernel's time-out.
            const std::uint32_t id = event.u.get_report.id;
            uhid_event reply{};
            reply.type = UHID_GET_REPORT_REPLY;
            reply.u.get_report_reply.id = id;
            reply.u.get_report_reply.err = EIO;
            WriteEvent(&reply, sizeof reply);
            break;
        }
        // Set-report requests are refused at once the same way.
        case UHID_SET_REPORT: {
            const std::uint32_t id = event.u.set_report.id;
            uhid_event reply{};
            reply.type = UHID_SET_REPORT_REPLY;
            reply.u.set_report_reply.id = id;
            reply.u.set_report_reply.err = EIO;
            WriteEvent(&reply, sizeof reply);
            break;
        }
        default:
            break;
        }
    }
}

// An empty report is dropped before it is counted. Any other report is counted even when the
// model's AcceptWrite refuses it, and that check runs without ModelLock.
void TUhidDevice::HandleOutput(const std::uint8_t *data, std::size_t size)
{
    if (size == 0)
        return;
    // hidraw hands the report on from its identifier byte, which is 0 where reports are not
    // numbered: the layout the models expect either way.
    FOutputReports.fetch_add(1);
    if (!FModel->AcceptWrite({data, size}))
        return;
    std::lock_guard lock(FPort->ModelLock);
    FModel->OnOutputReport({data, size});
}

void TUhidDevice::SendPendingInput()
{
    std::deque<std::vector<std::uint8_t>> reports;
    {
        // The queue is swapped out under its lock, so the model can keep queuing while these
        // reports are written to the kernel.
        std::lock_guard lock(FInput->Lock);
        reports.swap(FInput->Reports);
    }
    for (const std::vector<std::uint8_t> &report : reports) {
        // The models put an identifier byte first; without numbered reports it is not sent.
        const std::size_t skip = FUsesReportIDs ? 0 : 1;
        if (report.size() <= skip || report.size() - skip > UHID_DATA_MAX) {
            FFailedInputs.fetch_add(1);
            continue;
        }
        uhid_event event{};
        event.type = UHID_INPUT2;
        event.u.input2.size = static_cast<std::uint16_t>(report.size() - skip);
        std::memcpy(event.u.input2.data, report.data() + skip, report.size() - skip);
        if (WriteEvent(&event, sizeof event))
            FInputReports.fetch_add(1);
        else
            FFailedInputs.fetch_add(1);
    }
}
