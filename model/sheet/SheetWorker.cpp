#include "model/sheet/SheetWorker.h"

#include "model/sheet/SheetRender.h"
#include "model/sheet/SheetWorkerPlace.h"
#include "model/xml/Xml.h"
#include "model/xml/Xslt.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <malloc.h>
#include <new>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <variant>
#include <vector>

extern char **environ;

namespace {

// What the page's process writes back: that it is at work, then the page,
// its size alone when it is larger than asked for, the error, or that it
// ran out of memory.
constexpr char Started = 'S';
constexpr char Page = 'P';
constexpr char TooLarge = 'L';
constexpr char Failed = 'E';
constexpr char OutOfMemory = 'M';
// How the page's process ends when memory runs out where it cannot answer.
constexpr int OutOfMemoryExit = 3;
// The descriptors the page's process reads from and writes to.
constexpr int WorkerIn = 3;
constexpr int WorkerOut = 4;

// All of `size` bytes through `step` (read or write), however many calls it takes.
template <typename Bytes, typename Step> bool whole(int fd, Bytes *data, std::size_t size, Step step) {
    while (size > 0) {
        const ssize_t done = step(fd, data, size);
        if (done < 0 && errno == EINTR)
            continue;
        if (done <= 0)
            return false;
        data += done;
        size -= std::size_t(done);
    }
    return true;
}
bool writeAll(int fd, const char *data, std::size_t size) {
    return whole(fd, data, size, ::write);
}
bool readAll(int fd, char *data, std::size_t size) {
    return whole(fd, data, size, ::read);
}

// Lengths and numbers travel as they lie in memory: both ends are this
// build, on this machine.
template <typename T> void put(QByteArray &out, T value) {
    out.append(reinterpret_cast<const char *>(&value), sizeof value);
}
void putText(QByteArray &out, const QByteArray &text) {
    put<std::uint64_t>(out, std::uint64_t(text.size()));
    out.append(text);
}

template <typename T> bool take(int fd, T &value) {
    return readAll(fd, reinterpret_cast<char *>(&value), sizeof value);
}
bool takeText(int fd, QByteArray &text, std::uint64_t most) {
    std::uint64_t size = 0;
    if (!take(fd, size) || size > most)
        return false;
    text.resize(qsizetype(size));
    return readAll(fd, text.data(), std::size_t(size));
}

// No text that passes between the two is larger than a page may be.
constexpr std::uint64_t LargestText = std::uint64_t(TransformMemoryLimit) * 2;

QString &chosenProgram() {
    static QString path;
    return path;
}
std::mutex chosenMutex;

// The pages being made now, against SheetWorkersAtOnce.
std::mutex gateMutex;
std::condition_variable gateOpened;
int pagesBeingMade = 0;
bool quitting = false; // no process is kept any more

SheetPage troubled(SheetTrouble trouble, const QString &detail = {}) {
    return SheetPage{.trouble = trouble, .troubleDetail = detail};
}

// A descriptor above those the page's process is given, closed on exec.
int highDescriptor(int fd) {
    const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
    ::close(fd);
    return high;
}

// A page process between pages, waiting for its next request.
struct Worker {
    pid_t pid = 0;
    int toWorker = -1;
    int fromWorker = -1;
};

// Processes kept for the next pages, at most SheetWorkersAtOnce; guarded
// by gateMutex. Starting one takes far longer than most pages.
std::vector<Worker> &idleWorkers() {
    static std::vector<Worker> idle;
    return idle;
}

void endWorker(Worker &worker) {
    for (int *fd : {&worker.toWorker, &worker.fromWorker}) {
        if (*fd >= 0)
            ::close(*fd);
        *fd = -1;
    }
    if (worker.pid <= 0)
        return;
    ::kill(worker.pid, SIGKILL);
    while (::waitpid(worker.pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    worker.pid = 0;
}

// A process that has ended, or been stopped, no longer reads: the write
// fails rather than ending this program.
bool sendIgnoringBrokenPipe(int fd, const QByteArray &request) {
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &before);
    const bool sent = writeAll(fd, request.constData(), std::size_t(request.size()));
    if (!sent && errno == EPIPE) {
        const timespec now{};
        while (sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
        }
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return sent;
}

SheetPage startFailure(const QString &program, int error) {
    if (error == ENOENT)
        return troubled(SheetTrouble::ProgramMissing, program);
    return troubled(SheetTrouble::ProgramNotStarted,
                    program + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(error)));
}

// A new page process, or why there is none.
std::variant<Worker, SheetPage> startWorker(const QString &program) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        return startFailure(program, errno);
    if (::pipe2(out, O_CLOEXEC) != 0) {
        const int e = errno;
        ::close(in[0]);
        ::close(in[1]);
        return startFailure(program, e);
    }
    const int workerReads = highDescriptor(in[0]);
    const int workerWrites = highDescriptor(out[1]);
    Worker worker{.toWorker = in[1], .fromWorker = out[0]};

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, workerReads, WorkerIn);
    posix_spawn_file_actions_adddup2(&files, workerWrites, WorkerOut);
    posix_spawn_file_actions_addopen(&files, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Nothing else of this program's: not the database, not a window's.
    posix_spawn_file_actions_addclosefrom_np(&files, WorkerOut + 1);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &all);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const QByteArray path = QFile::encodeName(program);
    char *const argv[] = {const_cast<char *>(path.constData()), nullptr};
    const int failed = posix_spawn(&worker.pid, path.constData(), &files, &attributes, argv, environ);
    posix_spawn_file_actions_destroy(&files);
    posix_spawnattr_destroy(&attributes);
    ::close(workerReads);
    ::close(workerWrites);
    if (failed != 0) {
        worker.pid = 0;
        endWorker(worker);
        return startFailure(program, failed);
    }
    return worker;
}

SheetPage endedOnItsOwn(int status) {
    if (WIFEXITED(status) && WEXITSTATUS(status) == OutOfMemoryExit)
        return troubled(SheetTrouble::OutOfMemory);
    return troubled(SheetTrouble::ProgramEnded,
                    WIFSIGNALED(status) ? QStringLiteral("signal %1").arg(WTERMSIG(status))
                                        : QStringLiteral("exit code %1").arg(WEXITSTATUS(status)));
}

} // namespace

// One page, made by a kept process or a new one.
class SheetWorkerRun {
public:
    SheetWorkerRun(XslStop &stop, const std::function<void(SheetPageProgress)> &progress)
        : m_stop(stop)
        , m_progress(progress) {}

    SheetPage run(const SheetPageRequest &asked) {
        QByteArray request;
        putText(request, asked.xsl);
        putText(request, asked.document);
        put<std::int64_t>(request, asked.largest);
        // A kept process may have ended meanwhile: then the next kept one, or
        // a new one, makes the page.
        for (;;) {
            std::optional<Worker> worker = takeIdle();
            const bool kept = worker.has_value();
            if (!worker) {
                const QString program = SheetWorkerProgram();
                if (program.isEmpty())
                    return troubled(SheetTrouble::ProgramMissing,
                                    SheetWorkerPlaces().join(QStringLiteral(" and ")));
                std::variant<Worker, SheetPage> started = startWorker(program);
                if (const SheetPage *failed = std::get_if<SheetPage>(&started))
                    return *failed;
                worker = std::get<Worker>(started);
            }
            if (!attach(*worker))
                return stopped(*worker);
            sendIgnoringBrokenPipe(worker->toWorker, request);
            char kind = 0;
            if (!take(worker->fromWorker, kind) || kind != Started) {
                if (m_stop.requested() || !kept)
                    return ended(*worker);
                detach();
                endWorker(*worker);
                continue;
            }
            m_stop.m_transforming = true;
            if (m_progress)
                m_progress(PageAtWork);
            std::optional<SheetPage> page = reply(worker->fromWorker);
            m_stop.m_transforming = false;
            if (!page)
                return ended(*worker);
            if (!detach())
                return stopped(*worker);
            keep(*worker);
            return *page;
        }
    }

private:
    static std::optional<Worker> takeIdle() {
        const std::lock_guard<std::mutex> lock(gateMutex);
        if (idleWorkers().empty())
            return std::nullopt;
        Worker worker = idleWorkers().back();
        idleWorkers().pop_back();
        return worker;
    }

    static void keep(Worker &worker) {
        {
            const std::lock_guard<std::mutex> lock(gateMutex);
            if (!quitting && int(idleWorkers().size()) < SheetWorkersAtOnce) {
                idleWorkers().push_back(worker);
                return;
            }
        }
        endWorker(worker);
    }

    // Gives the stop the process; false when the stop was asked for already.
    bool attach(const Worker &worker) {
        const std::lock_guard<std::mutex> lock(m_stop.m_mutex);
        m_stop.m_worker = worker.pid;
        return !m_stop.requested();
    }
    // Takes the process back from the stop, before it serves another page
    // or is reaped, so that a stop never reaches a process that is no longer
    // this page's; false when the stop was asked for meanwhile.
    bool detach() {
        const std::lock_guard<std::mutex> lock(m_stop.m_mutex);
        m_stop.m_worker = 0;
        return !m_stop.requested();
    }

    SheetPage stopped(Worker &worker) {
        detach();
        m_stop.m_transforming = false;
        endWorker(worker);
        return SheetPage{.stopped = true};
    }

    // The process ended before its page did: by the stop, or by itself.
    SheetPage ended(Worker &worker) {
        const bool wasStopped = !detach();
        m_stop.m_transforming = false;
        for (int *fd : {&worker.toWorker, &worker.fromWorker}) {
            ::close(*fd);
            *fd = -1;
        }
        // One whose reply broke off while it still runs is of no use either.
        ::kill(worker.pid, SIGKILL);
        int status = 0;
        while (::waitpid(worker.pid, &status, 0) < 0 && errno == EINTR) {
        }
        if (wasStopped || m_stop.requested())
            return SheetPage{.stopped = true};
        return endedOnItsOwn(status);
    }

    // The page or the error, with what the process held at most; none when
    // the reply broke off.
    static std::optional<SheetPage> reply(int from) {
        char kind = 0;
        std::int64_t peak = 0;
        if (!take(from, kind) || !take(from, peak))
            return std::nullopt;
        if (kind == OutOfMemory)
            return SheetPage{.trouble = SheetTrouble::OutOfMemory, .peakKilobytes = long(peak)};
        if (kind == Page || kind == TooLarge) {
            QByteArray declared, encoding, page;
            std::uint8_t method = 0;
            std::uint64_t size = 0;
            if (!takeText(from, declared, LargestText) || !takeText(from, encoding, LargestText) ||
                !take(from, method) || method > std::uint8_t(OutputMethod::Text) || !take(from, size) ||
                size > LargestText || (kind == Page && !takeText(from, page, LargestText)))
                return std::nullopt;
            return SheetPage{.text = page,
                             .declared = declared,
                             .encoding = encoding,
                             .method = OutputMethod(method),
                             .size = qsizetype(size),
                             .peakKilobytes = long(peak)};
        }
        std::int32_t number = 0, line = 0;
        std::uint8_t toldWhere = 0;
        QByteArray message, node;
        if (kind != Failed || !take(from, number) || !take(from, line) || !take(from, toldWhere) ||
            !takeText(from, message, LargestText) || !takeText(from, node, LargestText))
            return std::nullopt;
        return SheetPage{.error = XmlError{.number = number,
                                           .message = QString::fromUtf8(message),
                                           .line = line,
                                           .node = QString::fromUtf8(node),
                                           .toldWhere = toldWhere != 0},
                         .peakKilobytes = long(peak)};
    }

    XslStop &m_stop;
    const std::function<void(SheetPageProgress)> &m_progress;
};

void XslStop::request() {
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_requested = true;
        if (m_worker > 0)
            ::kill(m_worker, SIGKILL);
    }
    // A page still waiting for its turn waits no more.
    const std::lock_guard<std::mutex> lock(gateMutex);
    gateOpened.notify_all();
}

pid_t XslStop::workerProcess() const {
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_worker;
}

SheetPage MakeSheetPageApart(const SheetPageRequest &request, XslStop *stop,
                             const std::function<void(SheetPageProgress)> &progress) {
    // A process stopped from outside would not see the program end.
    static std::once_flag endAtQuit;
    std::call_once(endAtQuit, [] { qAddPostRoutine(EndKeptSheetWorkers); });
    XslStop own;
    XslStop &stopping = stop ? *stop : own;
    const auto open = [&] { return pagesBeingMade < SheetWorkersAtOnce || stopping.requested(); };
    {
        std::unique_lock<std::mutex> lock(gateMutex);
        if (!open()) {
            lock.unlock();
            if (progress)
                progress(PageWaiting);
            lock.lock();
        }
        gateOpened.wait(lock, open);
        if (stopping.requested())
            return SheetPage{.stopped = true};
        ++pagesBeingMade;
    }
    if (progress)
        progress(PageBeingMade);
    SheetPage page = SheetWorkerRun(stopping, progress).run(request);
    {
        const std::lock_guard<std::mutex> lock(gateMutex);
        --pagesBeingMade;
    }
    gateOpened.notify_all();
    return page;
}

QStringList SheetWorkerPlaces() {
    {
        const std::lock_guard<std::mutex> lock(chosenMutex);
        if (!chosenProgram().isEmpty())
            return {chosenProgram()};
    }
    const QDir here(QCoreApplication::applicationDirPath());
    return {QDir::cleanPath(here.filePath(QString::fromLatin1(QM::SheetWorkerName))),
            QDir::cleanPath(here.filePath(QString::fromLatin1(QM::InstalledSheetWorker)))};
}

QString SheetWorkerProgram() {
    {
        const std::lock_guard<std::mutex> lock(chosenMutex);
        if (!chosenProgram().isEmpty())
            return chosenProgram();
    }
    for (const QString &candidate : SheetWorkerPlaces()) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return file.absoluteFilePath();
    }
    return {};
}

void EndKeptSheetWorkers() {
    std::vector<Worker> kept;
    {
        const std::lock_guard<std::mutex> lock(gateMutex);
        quitting = true;
        kept.swap(idleWorkers());
    }
    for (Worker &worker : kept)
        endWorker(worker);
}

void SetSheetWorkerProgram(const QString &path) {
    const std::lock_guard<std::mutex> lock(chosenMutex);
    chosenProgram() = path;
}

namespace {

void answer(int out, const SheetPage &page, std::int64_t peak, qsizetype largest) {
    QByteArray reply;
    if (page.trouble == SheetTrouble::OutOfMemory) {
        put(reply, OutOfMemory);
        put(reply, peak);
        writeAll(out, reply.constData(), std::size_t(reply.size()));
        return;
    }
    if (page.error) {
        put(reply, Failed);
        put(reply, peak);
        put<std::int32_t>(reply, page.error->number);
        put<std::int32_t>(reply, page.error->line);
        put<std::uint8_t>(reply, page.error->toldWhere ? 1 : 0);
        putText(reply, page.error->message.toUtf8());
        putText(reply, page.error->node.toUtf8());
        writeAll(out, reply.constData(), std::size_t(reply.size()));
        return;
    }
    // A page larger than wanted is told by its size alone, and never
    // copied into the program.
    const bool tooLarge = largest > 0 && page.text.size() > largest;
    put(reply, tooLarge ? TooLarge : Page);
    put(reply, peak);
    putText(reply, page.declared);
    putText(reply, page.encoding);
    put<std::uint8_t>(reply, std::uint8_t(page.method));
    put<std::uint64_t>(reply, std::uint64_t(page.text.size()));
    if (!tooLarge)
        put<std::uint64_t>(reply, std::uint64_t(page.text.size()));
    if (writeAll(out, reply.constData(), std::size_t(reply.size())) && !tooLarge)
        writeAll(out, page.text.constData(), std::size_t(page.text.size()));
}

// Memory that ran out where nothing could catch it ends the process in a
// way the program tells from a crash.
[[noreturn]] void endedWithoutMemory() {
    try {
        if (const std::exception_ptr thrown = std::current_exception())
            std::rethrow_exception(thrown);
    } catch (const std::bad_alloc &) {
        ::_exit(OutOfMemoryExit);
    } catch (...) {
    }
    std::abort();
}

// The process's own figures, read from files kept open.
class OwnStatus {
public:
    OwnStatus()
        : m_status(::open("/proc/self/status", O_RDONLY | O_CLOEXEC))
        , m_marks(::open("/proc/self/clear_refs", O_WRONLY | O_CLOEXEC)) {}

    // The kilobytes of each of `fields` ("VmRSS:", ...), in order.
    template <std::size_t N> std::array<long, N> kilobytes(const std::array<const char *, N> &fields) const {
        std::array<long, N> values{};
        char text[8192];
        const ssize_t size = m_status >= 0 ? ::pread(m_status, text, sizeof text - 1, 0) : -1;
        if (size <= 0)
            return values;
        text[size] = '\0';
        for (std::size_t i = 0; i < N; ++i)
            if (const char *at = std::strstr(text, fields[i]))
                values[i] = std::strtol(at + std::strlen(fields[i]), nullptr, 10);
        return values;
    }
    // The most the process holds is counted from here on.
    void resetPeak() const {
        if (m_marks >= 0 && ::pwrite(m_marks, "5", 1, 0) != 1) {
        }
    }

private:
    const int m_status;
    const int m_marks;
};

// What the process may map beyond what it has now: the transform's own
// bound, room for the request and the page as text, and some to spare. A
// transform passes its bound long before; this catches memory taken past
// the libraries' allocator.
void boundAddressSpace(long sizeKilobytes, qsizetype requestBytes) {
    const rlim_t now = rlim_t(sizeKilobytes) * 1024;
    const rlim_t most =
        now + 3 * rlim_t(TransformMemoryLimit) + 4 * rlim_t(requestBytes) + (rlim_t(256) << 20);
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? most : std::min(most, limit.rlim_max);
    ::setrlimit(RLIMIT_AS, &limit);
}

constexpr long TrimAfterKilobytes = 64 * 1024;

} // namespace

int ServeSheetPage(int in, int out) {
    // The program that asked holds the other end while it lives: when it
    // ends, or gives this process up, so does this process, whatever page
    // it is making.
    std::thread([in] {
        pollfd hangUp{.fd = in, .events = 0, .revents = 0};
        while (::poll(&hangUp, 1, -1) < 0 && errno == EINTR) {
        }
        ::_exit(0);
    }).detach();
    std::set_terminate(endedWithoutMemory);
    const OwnStatus own;
    for (;;) {
        QByteArray xsl, document;
        std::int64_t largest = 0;
        if (!takeText(in, xsl, LargestText) || !takeText(in, document, LargestText) || !take(in, largest))
            ::_exit(0);
        own.resetPeak();
        const auto [before, size] = own.kilobytes<2>({"VmRSS:", "VmSize:"});
        boundAddressSpace(size, xsl.size() + document.size());
        if (!writeAll(out, &Started, 1))
            ::_exit(0);
        SheetPage page;
        try {
            const XslStylesheet sheet = XslStylesheet::fromText(QString::fromUtf8(xsl));
            xsl = QByteArray();
            const XmlDocument doc = XmlDocument::parseLarge(document);
            document = QByteArray();
            TransformedText made = sheet.transformText(doc);
            page.text = std::move(made.text);
            page.declared = std::move(made.declared);
            page.encoding = std::move(made.encoding);
            page.method = made.method;
        } catch (const XmlException &e) {
            // The transform's bound, or the process's, refused memory.
            if (e.error().outOfMemory())
                page.trouble = SheetTrouble::OutOfMemory;
            else
                page.error = e.error();
        } catch (const std::bad_alloc &) {
            page = SheetPage{.trouble = SheetTrouble::OutOfMemory};
        }
        xsl = document = QByteArray();
        const long peak = own.kilobytes<1>({"VmHWM:"})[0];
        answer(out, page, peak, qsizetype(largest));
        page = SheetPage();
        // What a large page held goes back before the next; for a small
        // one, giving back would cost more than making it.
        if (peak - before > TrimAfterKilobytes)
            ::malloc_trim(0);
    }
}
