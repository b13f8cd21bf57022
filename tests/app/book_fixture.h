// A password book made through the creation path in a directory of its
// own, with the window bound to it and the book open, for the QtTest
// programs that work on an open book; and the answers to its dialogs.
#pragma once

#include <QAbstractButton>
#include <QDialog>
#include <QDir>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <functional>

#include "app/entry_table.h"
#include "app/main_window.h"
#include "app/zarn_binding.h"
#include "app/zarn_data.h"
#include "components/cairn_engine.h"
#include "components/cairn_session.h"
#include "components/cairn_table.h"
#include "tests/app/qt_support.h"
#include "toolkit/process_units.h"
#include "toolkit/string_fields.h"

namespace cairn::test {

constexpr const char* kBookPassword = "master key";

struct TOpenBook {
  QTemporaryDir Dir;
  QString Path = Dir.path() + "/data";
  // The session's private directory, where a rebuild's temporary table goes.
  QString Private = Dir.path() + "/private";
  TProcessUnitsScope Units;
  TZarnData Data{Path.toStdString()};
  TfmZarn Window{
      TMainWindowSettings{Path, QString(APP_SOURCE_DIR) + "/help/", Dir.path() + "/form.ini"}};
  TZarnBinding Binding{Window, Data};

  // configure sets the engine up before it starts; each name is an entry;
  // password is the master password.
  explicit TOpenBook(const QStringList& names,
                     const std::function<void(TCairnEngine&)>& configure = {},
                     const char* password = kBookPassword) {
    if (configure) configure(Data.Engine());
    QDir().mkpath(Private);
    Data.Session().SetPrivateDir(Private.toStdString());
    Window.show();
    CreatePasswordBook(Data.Database(), password);
    if (Binding.OpenBook(Path) != TZarnBinding::TOpenResult::Opened) return;
    for (const QString& name : names) {
      Table().Append();
      Data.Name().SetAsString(name.toStdString());
      Table().Post();
    }
    Table().First();
  }

  TCairnTable& Table() const { return Data.Table(); }
};

// Answers the next "Enter password" prompt with password, or cancels it
// when password is null, after check has looked at the window behind it;
// counts the prompts seen.
inline void AnswerPrompt(const char* password, int* prompts,
                         const std::function<void()>& check = {}) {
  AnswerNextModal([password, prompts, check](QWidget* modal) {
    auto* dialog = qobject_cast<QDialog*>(modal);
    if (dialog == nullptr || dialog->objectName() != "fmPassword") return;
    ++*prompts;
    if (check) check();
    if (password == nullptr) {
      dialog->reject();
      return;
    }
    dialog->findChild<QLineEdit*>("edPassword")->setText(password);
    dialog->accept();
  });
}

// Presses OK of the next message box and keeps its text.
inline void AnswerMessage(QString* text) {
  AnswerNextModal([text](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    if (box == nullptr) return;
    *text = box->text();
    box->button(QMessageBox::Ok)->click();
  });
}

}  // namespace cairn::test
