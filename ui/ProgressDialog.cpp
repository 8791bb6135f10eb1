/*
 * Shows a run's progress and turns every way of cancelling into the cancelRequested signal. The
 * bar starts busy (range 0 to 0), or hidden for a backup or a wait. The first call to MoveBarTo
 * switches it to thousandths, and it never moves back. Once SetFigures has been called, the
 * figures alone drive the bar and SetProgress is ignored. A one-second timer then redraws the
 * figures line so the time elapsed keeps counting between updates. The full text line is kept
 * apart from the label, so it can be shortened again whenever the width changes.
 */
#include "ui/ProgressDialog.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "engine/EngineHost.h"

namespace tkw {

// m_opened is read from m_clock, which works because m_clock is declared before m_opened and so is
// set first.
CProgressDialog::CProgressDialog(QWidget* parent, const QString& title, int flags, Clock clock)
    : QDialog(parent),
      m_clock(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)),
      m_opened(m_clock()),
      m_label(new QLabel(this)),
      m_figuresLabel(new QLabel(this)),
      m_bar(new QProgressBar(this)),
      m_cancel(new QPushButton(QStringLiteral("Cancel"), this)),
      m_tick(new QTimer(this)) {
    setObjectName(QStringLiteral("ProgressDialog"));
    setWindowTitle(title);
    setMinimumWidth(480);
    m_label->setMinimumWidth(440);
    m_figuresLabel->setObjectName(QStringLiteral("Figures"));
    m_figuresLabel->setVisible(false);
    m_bar->setObjectName(QStringLiteral("Bar"));
    m_bar->setVisible(flags != IEngineHost::kProgressBackup && flags != IEngineHost::kProgressWait);
    m_bar->setRange(0, 0);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_figuresLabel);
    layout->addWidget(m_bar);
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    m_cancel->setObjectName(QStringLiteral("Cancel"));
    connect(m_cancel, &QPushButton::clicked, this, &CProgressDialog::Cancel);
    m_tick->setInterval(1000);
    connect(m_tick, &QTimer::timeout, this, &CProgressDialog::UpdateFigures);
}

void CProgressDialog::Cancel() {
    // Disabling the button makes a repeated click impossible; the dialog itself closes only when
    // the host ends the run.
    m_cancel->setEnabled(false);
    emit cancelRequested();
}

void CProgressDialog::reject() {
    // QDialog::reject is not called, so Escape and the close box never hide the dialog.
    Cancel();  // the dialog stays until the run has stopped
}

void CProgressDialog::SetLine(const QString& text) {
    m_line = text;
    UpdateLine();
}

void CProgressDialog::UpdateLine() {
    // The label shows only the shortened copy, so m_line must keep the whole text for a later,
    // wider fit.
    m_label->setText(m_label->fontMetrics().elidedText(m_line, Qt::ElideMiddle, m_label->width()));
}

void CProgressDialog::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // Shortening depends on the label's width, so the line is fitted again after every resize.
    UpdateLine();
}

void CProgressDialog::MoveBarTo(int permille) {
    // The bar counts in thousandths, so totals beyond an int still fit.
    m_furthest = std::max(m_furthest, std::clamp(permille, 0, 1000));
    // Setting the range also ends the busy look of the initial 0 to 0 range.
    m_bar->setRange(0, 1000);
    m_bar->setValue(m_furthest);
}

void CProgressDialog::SetProgress(quint64 completed, quint64 total) {
    if (m_figures) {
        return;  // the figures measure the whole run
    }
    // Worked example: 250 of 1000 gives 250. Completed values above the total count as the total,
    // and a total of 0 gives 0 rather than a division by zero.
    MoveBarTo(total == 0 ? 0
                         : static_cast<int>(static_cast<double>(std::min(completed, total)) *
                                            1000.0 / static_cast<double>(total)));
}

void CProgressDialog::SetFigures(const ProgressFigures& figures) {
    m_figures = figures;
    m_figuresLabel->setVisible(true);
    m_bar->setVisible(true);
    // Until the totals are known the bar stays where it is, empty rather than busy at first.
    MoveBarTo(figures.totalsKnown ? ProgressPermille(figures) : 0);
    // Restarting an active timer would push its next tick back, so a stream of figures could stop
    // the elapsed time from updating.
    if (!m_tick->isActive()) {
        m_tick->start();
    }
    UpdateFigures();
}

void CProgressDialog::UpdateFigures() {
    if (m_figures) {
        m_figuresLabel->setText(
            QString::fromStdString(ProgressFiguresText(*m_figures, m_clock() - m_opened)));
    }
}

}  // namespace tkw
