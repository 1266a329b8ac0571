#pragma once

// The release notes of the version document, shown as a small HTML page.

#include "core/HtmlView.h"
#include "core/MenuBar.h"
#include "model/xml/Xml.h"

#include <QMainWindow>
#include <optional>

// The page for the notes of `updateDoc`; with no document at all, the notes
// say the version file is unavailable.
QString ReleaseNotesPage(const std::optional<XmlDocument> &updateDoc);
// "qmr" and the running version in the temporary folder; empty when there is
// no temporary folder.
QString ReleaseNotesBaseFile();

class WhatsNewWindow : public QMainWindow, public MenuClient {
    Q_OBJECT
public:
    explicit WhatsNewWindow(QWidget *parent = nullptr);

    // The open window, else a new one; shown and brought to the front.
    static WhatsNewWindow *instance();

    HtmlView *HTMLViewer1() const { return m_htmlViewer1; }
    void HTMLViewer1_Open();

    void AddMenuHandlers();
    void Event_EnableMenuItems() override;
    bool _FileClose_Action();

private:
    void Layout();
    void CreateControls();

    HtmlView *m_htmlViewer1 = nullptr;
};
