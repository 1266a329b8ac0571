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
#include <atomic>
#include <mutex>
#include <sys/types.h>

struct SheetPage;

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

// The page of `xsl` over `document` (UTF-8 text), made in a process of its
// own, waiting first while SheetWorkersAtOnce others are being made. Blocks
// until the page is made, fails or `stop` ends it.
SheetPage MakeSheetPageApart(const QByteArray &xsl, const QByteArray &document, XslStop *stop);

// The program that makes pages; where SetSheetWorkerProgram put it, else
// beside the running program or where an installed copy keeps it. Empty when
// none is there.
QString SheetWorkerProgram();
// For a program that is not beside it (tests, benchmarks).
void SetSheetWorkerProgram(const QString &path);

// The page process's side: reads requests from `in`, makes each page and
// writes it, or its error, to `out`; ends when the program that asked is
// gone or gives it up. What sheetworker/'s main runs.
int ServeSheetPage(int in, int out);
