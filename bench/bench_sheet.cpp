// Times one character sheet page of a character with many entries through
// the shipped "Generic" sheet: libxslt on its own (parse the sheet and the
// character, compile, transform, serialise) against the sheet window's way
// (read the sheet and the journals, make the working copy, have the page
// made by its process from a pool thread and wait for it); and how soon a
// stop ends a sheet that would never finish, for each shape of long work.
// Run: bench_sheet [entries...] (default 500).

#include "bench/BenchDatabase.h"
#include "model/sheet/SheetRender.h"
#include "model/store/CharacterDB.h"
#include "model/store/LibraryStores.h"
#include "model/store/Schema.h"
#include "model/xml/Xslt.h"
#include "tests/support/SlowSheets.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <libxml/parser.h>
#include <libxslt/transform.h>
#include <libxslt/xsltInternals.h>
#include <libxslt/xsltutils.h>

namespace {

constexpr int Runs = 41;

QByteArray characterText(int entries) {
    QByteArray text = "<character><name>Hero</name><campaign>North</campaign>";
    for (int block = 0; block * 25 < entries; ++block) {
        text += "<datablock name=\"Block " + QByteArray::number(block) + "\">";
        for (int i = block * 25; i < std::min(entries, (block + 1) * 25); ++i)
            text += "<data name=\"Entry " + QByteArray::number(i) + "\">value " + QByteArray::number(i) +
                    "</data>";
        text += "</datablock>";
    }
    return text + "</character>";
}

// The median time of each action, run in turns so that a change in the
// machine's load falls on all of them alike.
QList<double> medianMs(const QList<std::function<void()>> &actions) {
    QList<QList<double>> times(actions.size());
    for (int i = 0; i < Runs; ++i)
        for (qsizetype a = 0; a < actions.size(); ++a) {
            QElapsedTimer t;
            t.start();
            actions[a]();
            times[a].append(t.nsecsElapsed() / 1e6);
        }
    QList<double> medians;
    for (QList<double> &each : times) {
        std::sort(each.begin(), each.end());
        medians.append(each[each.size() / 2]);
    }
    return medians;
}

// What libxslt takes by itself for the same page.
qsizetype libxsltPage(const QByteArray &xsl, const QByteArray &character) {
    xmlDocPtr sheetDoc = xmlReadMemory(xsl.constData(), int(xsl.size()), nullptr, "UTF-8", XML_PARSE_NONET);
    xsltStylesheetPtr sheet = xsltParseStylesheetDoc(sheetDoc);
    xmlDocPtr doc = xmlReadMemory(character.constData(), int(character.size()), nullptr, "UTF-8",
                                  XML_PARSE_NONET | XML_PARSE_NOBLANKS);
    xmlDocPtr result = xsltApplyStylesheet(sheet, doc, nullptr);
    xmlChar *bytes = nullptr;
    int size = 0;
    xsltSaveResultToString(&bytes, &size, result, sheet);
    xmlFree(bytes);
    xmlFreeDoc(result);
    xmlFreeDoc(doc);
    xsltFreeStylesheet(sheet);
    return size;
}

// Milliseconds from a stop's request to the end of a page of a sheet that
// would never finish, once its process has run it for a fifth of a second;
// median of a few runs.
double stopMs(const char *xsl, const XmlDocument &character) {
    QList<double> times;
    for (int i = 0; i < 11; ++i) {
        auto stop = std::make_shared<XslStop>();
        QFuture<SheetPage> page =
            StartSheetPage({QString::fromLatin1(xsl), SheetWorkingCopy(character, {})}, stop);
        while (!stop->transforming())
            QThread::msleep(1);
        QThread::msleep(200);
        QElapsedTimer t;
        t.start();
        stop->request();
        page.waitForFinished();
        times.append(t.nsecsElapsed() / 1e6);
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char *argv[]) {
    QGuiApplication app(argc, argv);
    SetSheetWorkerProgram(QStringLiteral(QM_SHEET_WORKER));
    QList<int> counts;
    for (const QString &arg : app.arguments().mid(1))
        counts.append(arg.toInt());
    if (counts.isEmpty())
        counts = {500};

    QFile shipped(QStringLiteral(QM_RESOURCES_DIR "/Generic.xsl"));
    if (!shipped.open(QIODevice::ReadOnly)) {
        std::printf("Generic.xsl not found\n");
        return 1;
    }
    const QByteArray xsl = shipped.readAll();
    QTemporaryDir folder;
    auto db = NewBenchDatabase(QDir(folder.path()).filePath(QStringLiteral("bench.rsd")));
    if (!db) {
        std::printf("could not create the database\n");
        return 1;
    }
    setCharacterDB(std::move(db));
    if (!BenchWrite(characterDB(), [&] {
            return StyleSheetStore()
                .insert(QStringLiteral("Generic"), QStringLiteral("Generic"), QString::fromUtf8(xsl))
                .ok();
        })) {
        std::printf("could not store the sheet\n");
        return 1;
    }

    std::printf("entries  libxslt ms  MakeSheetPage ms  window's way ms  ratio\n");
    for (int entries : counts) {
        const QByteArray text = characterText(entries);
        const XmlDocument character = XmlDocument::parseUtf8(text, XmlDocument::DropBlankText);
        const CharacterKey who{.name = QStringLiteral("Hero"), .campaign = QStringLiteral("North")};
        const QList<double> ms = medianMs({
            [&] { libxsltPage(xsl, text); },
            [&] {
                MakeSheetPage({QString::fromUtf8(xsl), SheetWorkingCopy(character, {})});
            },
            [&] {
                Result<SheetSource> source = ReadSheetSource(who, character, QStringLiteral("Generic"), true);
                QFuture<SheetPage> page =
                    StartSheetPage(std::move(source.value()), std::make_shared<XslStop>());
                page.waitForFinished();
            },
            [&] { ReadSheetSource(who, character, QStringLiteral("Generic"), true); },
        });
        const double own = ms[0], made = ms[1], windows = ms[2], reading = ms[3];
        std::printf("%7d  %10.2f  %16.2f  %15.2f  %5.2f   (reading %.2f)\n", entries, own, made, windows,
                    windows / own, reading);
    }
    const XmlDocument small = XmlDocument::parseUtf8(characterText(50), XmlDocument::DropBlankText);
    const std::pair<const char *, const char *> shapes[] = {
        {"exponential calls", QmTest::ExponentialSheet},
        {"union of two large sets", QmTest::UnionSheet},
        {"set:intersection", QmTest::IntersectionSheet},
        {"contains() on a huge string", QmTest::ContainsSheet}};
    for (const auto &[name, sheet] : shapes)
        std::printf("a stop ends a sheet of %s in %.2f ms\n", name, stopMs(sheet, small));
    return 0;
}
