#pragma once

#include <QDialog>
#include <chrono>
#include <functional>
#include <optional>

#include "engine/ProgressFigures.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

namespace tkw {

// The progress dialog of a run: a title, one line of text shortened in the middle to fit, a line
// of figures (files and bytes done and to do, time elapsed and left), an optional progress bar and
// a Cancel button. Cancel (the button, Escape or the close box) only says so through
// cancelRequested; the host turns that into the flag the worker reads. It is not modal: a modal
// dialog would keep the window manager's close requests from the main window, so the host
// disables the main window's contents instead.
class CProgressDialog : public QDialog {
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // `flags` as the engine passes them: 21 (a backup) shows no progress bar until figures come.
    // The time elapsed is counted from now on `clock` (the steady clock when none is given).
    CProgressDialog(QWidget* parent, const QString& title, int flags, Clock clock = {});

    void SetLine(const QString& text);
    void SetProgress(quint64 completed, quint64 total);
    // Shows the figures and moves the bar to the share they say is done; from then on the bar
    // follows the figures alone. The bar never moves back while the dialog is open.
    void SetFigures(const ProgressFigures& figures);

signals:
    void cancelRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void reject() override;  // Escape and the close box cancel as the button does

private:
    void UpdateLine();
    void UpdateFigures();
    void MoveBarTo(int permille);
    void Cancel();

    Clock m_clock;
    std::chrono::steady_clock::time_point m_opened;
    QString m_line;
    std::optional<ProgressFigures> m_figures;
    int m_furthest = 0;  // in thousandths
    QLabel* m_label;
    QLabel* m_figuresLabel;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    QTimer* m_tick;  // keeps the time elapsed going between figures
};

}  // namespace tkw
