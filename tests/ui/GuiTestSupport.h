// Driving modal windows from a test: a modal window's exec() runs its own
// event loop, so the test answers it from a timer that fires inside that loop.
#pragma once

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestBytes.h"

namespace gui_test {

// Calls answer on the next modal window of class T once it is up. Fails the
// test, and closes whatever is up, when no such window shows within 30 s.
// The wait is generous because a test may arm it before another modal window
// that comes first (a message box after a file dialog and a batch): under the
// sanitizers on a busy machine those can take many seconds, and a watcher
// that gave up too early left the later window without an answer.
template <typename T>
void WhenShown(std::function<void(T&)> answer)
{
    auto* timer = new QTimer(qApp);
    const QDeadlineTimer deadline(30000);
    QObject::connect(timer, &QTimer::timeout, [timer, deadline, answer] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* window = qobject_cast<T*>(modal); window != nullptr && window->isVisible()) {
            timer->deleteLater();
            timer->stop();
            answer(*window);
        } else if (deadline.hasExpired()) {
            timer->deleteLater();
            timer->stop();
            ADD_FAILURE() << "expected a modal " << T::staticMetaObject.className();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        }
    });
    timer->start(5);
}

// A path as Qt names files: '/' between its parts, on Windows too.
inline QString QtPath(const std::filesystem::path& path)
{
    return QDir::fromNativeSeparators(QString::fromStdString(test_support::PathText(path)));
}

// Chooses files of one folder in an open dialog the way a user types them,
// each quoted, and confirms.
inline void ChooseFiles(QFileDialog& dialog, const std::filesystem::path& folder, const std::vector<std::string>& names)
{
    dialog.setDirectory(QtPath(folder));
    QStringList quoted;
    for (const auto& name : names) quoted << '"' + QString::fromStdString(name) + '"';
    auto* fileNameEdit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(fileNameEdit, nullptr);
    fileNameEdit->setText(quoted.join(' '));
    auto* buttons = dialog.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
    ASSERT_NE(buttons, nullptr);
    buttons->button(QDialogButtonBox::Open)->click();
}

// Types text into an open dialog's file-name field as a user types, with the
// focus in the field (the dialog then leaves the text as it is, whatever it
// selects in its list), and confirms it with Enter.
inline void TypeAndConfirm(QFileDialog& dialog, const QString& text)
{
    auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(field, nullptr);
    dialog.activateWindow();
    field->setFocus();
    if (!QTest::qWaitFor([field] { return field->hasFocus(); }, 5000)) {
        ADD_FAILURE() << "the file-name field takes no focus";
        dialog.reject();
        return;
    }
    field->insert(text);
    QTest::keyClick(field, Qt::Key_Return);
}

inline std::vector<std::string> Lines(const QListWidget& list)
{
    std::vector<std::string> lines;
    for (int i = 0; i < list.count(); ++i) lines.push_back(list.item(i)->text().toStdString());
    return lines;
}

// A label shows its whole text on one line, inside its parent.
inline void ExpectLabelWhole(const QLabel& label)
{
    const QFontMetrics metrics(label.font());
    EXPECT_GE(label.contentsRect().width(), metrics.horizontalAdvance(label.text())) << "cut";
    EXPECT_LT(label.height(), 2 * metrics.lineSpacing()) << "wrapped";
    if (label.wordWrap()) {
        EXPECT_LT(label.heightForWidth(label.width()), 2 * metrics.lineSpacing()) << "wrapped";
    }
    EXPECT_TRUE(label.parentWidget()->rect().contains(label.geometry())) << "beyond its parent";
}

}  // namespace gui_test
