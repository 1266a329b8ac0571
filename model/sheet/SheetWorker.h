#pragma once

// Sheet pages are made by a program of our own (sheetworker/), in processes
// of their own, each making one page at a time: a stop ends the page's
// process, whatever call of the XSLT library it is inside, and gives back
// everything it held at once; a crash of the library ends that process only.
// A process that made its page is kept for the next, since starting one
// takes longer than most pages. The program finds it beside itself or where
// an installed copy keeps it.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <mutex>
#include <sys/types.h>

struct SheetPage;
enum SheetPageProgress : int;

// How many pages are made at once, and how many processes are kept; more
// pages wait for one of them to end. With each page's transform bounded
// (TransformMemoryLimit, model/xml/Xslt.h), this bounds what all transforms of
// the program hold together.
inline constexpr int SheetWorkersAtOnce = 2;

// Lets one thread stop a page that another is having made. A stop asked for
// before the page's process starts keeps it from starting; one asked for
// later ends that process at once.
class XslStop {
public:
    void request();
    bool requested() const { return m_requested.load(); }
    // Whether the page's process has what it needs and is making the page.
    bool transforming() const { return m_transforming.load(); }
    // That process's id while it runs, else 0.
    pid_t workerProcess() const;

private:
    friend class SheetWorkerRun;
    std::atomic<bool> m_requested = false;
    std::atomic<bool> m_transforming = false;
    mutable std::mutex m_mutex; // guards m_worker
    pid_t m_worker = 0;
};

struct SheetPageRequest {
    QByteArray xsl;        // UTF-8
    QByteArray document;   // UTF-8
    qsizetype largest = 0; // see SheetSource::largestPage
};

// The page of the request's sheet over its document, made in a process of
// its own, waiting first while SheetWorkersAtOnce others are being made
// (`progress` is told PageWaiting then, and PageBeingMade once the page has
// its process, PageAtWork once that process has begun the page). Blocks
// until the page is made, fails or `stop` ends it.
SheetPage MakeSheetPageApart(const SheetPageRequest &request, XslStop *stop,
                             const std::function<void(SheetPageProgress)> &progress = {});

// The program that makes pages; where SetSheetWorkerProgram put it, else
// beside the running program or where an installed copy keeps it. Empty when
// none is there.
QString SheetWorkerProgram();
// Where SheetWorkerProgram looks for it.
QStringList SheetWorkerPlaces();
// Ends the processes kept for later pages, and keeps none from now on; the
// program does so when it quits, since one that is stopped (a debugger, a
// frozen process group) would not see that the program is gone.
void EndKeptSheetWorkers();
// For a program that is not beside it (tests, benchmarks).
void SetSheetWorkerProgram(const QString &path);

// The page process's side: reads requests from `in`, makes each page and
// writes it, or its error, to `out`; ends when the program that asked is
// gone or gives it up. What sheetworker/'s main runs.
int ServeSheetPage(int in, int out);
