#include "core/ProgressWindow.h"

#include "core/Placement.h"

ProgressWindow::ProgressWindow(QWidget *parent)
    : QWidget(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName(QStringLiteral("ProgressWindow"));
    setWindowTitle(QStringLiteral("Progress"));
    setWindowModality(Qt::ApplicationModal);
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(403, 98);

    auto *placer = new ControlPlacer(this, QSize(403, 98));
    m_informationLabel = placer->place(new QLabel(QStringLiteral("Information")), 20, 14, 363, 20);
    m_informationLabel->setObjectName(QStringLiteral("InformationLabel"));
    m_informationLabel->setAlignment(Qt::AlignCenter);
    m_informationLabel->setTextFormat(Qt::PlainText);
    m_progressBar1 = placer->place(new QProgressBar, 20, 58, 363, 20);
    m_progressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    m_progressBar1->setRange(0, 100);
    m_progressBar1->setValue(0);
    m_progressBar1->setTextVisible(false);
}
