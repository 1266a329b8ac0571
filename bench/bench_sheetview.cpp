// How long the sheet window's view takes to show a page of a given size:
// pages made by the shipped "Generic" sheet for characters of more and more
// entries, and pages of plain paragraphs (a long journal), each loaded from
// its file and then reloaded once, as the sheet window does. It is what the
// largest page the sheet window shows (ChSheetWindow::ShownPageLimit) rests
// on. Each line gives the page's size, the medians of the load and of the
// reload in milliseconds, and the page's elements, depth and widest element
// (ShapeOfPage); a load that has not ended after 150 s is given as "-".
// Run: QT_QPA_PLATFORM=offscreen bench_sheetview [megabytes...]
// (default 0.5 1 2 4 8).
// Small pages can be hard too, by their elements, their nesting and the
// elements side by side in one, which the sheet window's limits on these
// (ChSheetWindow::ShownElementLimit, ShownDepthLimit, ShownWidthLimit) rest
// on: "bench_sheetview nested|table|spans|blocks count..." measures pages of
// `count` nested elements, table rows of one cell, short elements side by
// side, or those in paragraphs of 20,000.

#include "bench/BenchSupport.h"
#include "core/HtmlView.h"
#include "model/sheet/SheetRender.h"
#include "model/text/Text.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <cstdio>

namespace {

constexpr int Repeats = 3;
constexpr int GiveUpMs = 150000;

// A character of `entries` entries in data blocks of 25.
QString characterText(int entries) {
    QString text = QStringLiteral("<character><name>Hero</name><campaign>North</campaign>");
    for (int block = 0; block * 25 < entries; ++block) {
        text += QStringLiteral("<datablock name=\"Block %1\">").arg(block);
        for (int i = block * 25; i < std::min(entries, (block + 1) * 25); ++i)
            text += QStringLiteral("<data name=\"Entry %1\">value %1</data>").arg(i);
        text += QStringLiteral("</datablock>");
    }
    return text + QStringLiteral("</character>");
}

// The Generic sheet's page of a character whose page comes closest to
// `bytes`.
QByteArray genericPage(const QString &xsl, qsizetype bytes) {
    const auto page = [&xsl](int entries) {
        return MakeSheetPage({xsl, XmlDocument::parse(characterText(entries), XmlDocument::DropBlankText)})
            .text;
    };
    // Pages grow with their entries: one page of 1,000 tells how fast.
    const qsizetype perThousand = page(1000).size();
    return page(int(std::max<qsizetype>(1, bytes * 1000 / perThousand)));
}

QByteArray paragraphsPage(qsizetype bytes) {
    QByteArray page =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Journal</title></head><body>";
    const QByteArray paragraph = "<p>The ferry left at dawn, and the gulls followed it out past the harbour "
                                 "lights until the fog took them.</p>\n";
    while (page.size() < bytes)
        page += paragraph;
    return page + "</body></html>";
}

QByteArray shapedPage(const QByteArray &shape, int count) {
    QByteArray page = "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Shape</title></head><body>";
    if (shape == "nested") {
        page += QByteArray("<div>").repeated(count) + "x" + QByteArray("</div>").repeated(count);
    } else if (shape == "table") {
        page += "<table>";
        for (int i = 0; i < count; ++i)
            page += "<tr><td>" + QByteArray::number(i) + "</td></tr>";
        page += "</table>";
    } else if (shape == "blocks") {
        // Paragraphs of as many elements as may stand side by side.
        for (int i = 0; i < count; ++i)
            page += (i % 20000 == 0 ? (i ? "</p><p>" : "<p>") : "") + QByteArray("<i>x</i> ");
        page += "</p>";
    } else {
        for (int i = 0; i < count; ++i)
            page += "<span>" + QByteArray::number(i) + "</span> ";
    }
    return page + "</body></html>";
}

// Milliseconds until the view's page asked for last has loaded; -1 when it
// has not after GiveUpMs.
template <class F> double untilLoaded(HtmlView &view, F ask) {
    QSignalSpy loaded(&view, &HtmlView::pageLoaded);
    QElapsedTimer t;
    t.start();
    ask();
    if (!loaded.wait(GiveUpMs) && loaded.isEmpty())
        return -1;
    return double(t.nsecsElapsed()) / 1e6;
}

QString shown(double ms) {
    return ms < 0 ? QStringLiteral("-") : QString::number(ms, 'f', 0);
}

void measure(const char *shape, const QByteArray &page, const QString &folder) {
    QList<double> loads, reloads;
    for (int i = 0; i < Repeats; ++i) {
        const QString path = QDir(folder).filePath(QStringLiteral("page-%1-%2.html").arg(page.size()).arg(i));
        if (!WriteBytesWhole(path, page))
            return;
        HtmlView view;
        view.resize(700, 564);
        view.show();
        const double load = untilLoaded(view, [&] { view.loadFile(path); });
        const double reload = load < 0 ? -1 : untilLoaded(view, [&] { view.reloadPage(); });
        loads << load;
        reloads << reload;
        if (load < 0 || reload < 0)
            break; // one that does not end is enough
    }
    const PageShape built = ShapeOfPage(page);
    std::printf("%-10s  %8.2f MB  %9s  %9s  %9lld  %7lld  %7lld\n", shape, double(page.size()) / 1e6,
                qPrintable(shown(median(loads))), qPrintable(shown(median(reloads))),
                static_cast<long long>(built.elements), static_cast<long long>(built.depth),
                static_cast<long long>(built.widest));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[]) {
    prepareWebViews();
    QApplication app(argc, argv);
    SetSheetWorkerProgram(QStringLiteral(QM_SHEET_WORKER));
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && !args.first().front().isDigit()) {
        QTemporaryDir folder;
        const QByteArray shape = args.first().toLatin1();
        std::printf(
            "count      page        size         load ms  reload ms   elements    depth   widest  (%s)\n",
            shape.constData());
        for (const QString &count : args.mid(1)) {
            std::printf("%9d  ", count.toInt());
            measure(shape.constData(), shapedPage(shape, count.toInt()), folder.path());
        }
        return 0;
    }
    QList<double> sizes;
    for (const QString &arg : args)
        sizes << arg.toDouble();
    if (sizes.isEmpty())
        sizes = {0.5, 1, 2, 4, 8};

    QFile shipped(QStringLiteral(QM_RESOURCES_DIR "/Generic.xsl"));
    if (!shipped.open(QIODevice::ReadOnly)) {
        std::printf("Generic.xsl not found\n");
        return 1;
    }
    const QString xsl = QString::fromUtf8(shipped.readAll());
    QTemporaryDir folder;
    std::printf("page        size         load ms  reload ms   elements    depth   widest\n");
    for (double megabytes : sizes) {
        const auto bytes = qsizetype(megabytes * 1e6);
        measure("generic", genericPage(xsl, bytes), folder.path());
        measure("paragraphs", paragraphsPage(bytes), folder.path());
    }
    return 0;
}
