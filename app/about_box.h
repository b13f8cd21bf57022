// The about box: the program's picture, name, version, copyright and the
// maker's mail address and web site, the version values taken from the
// compiled-in version record and the engine's own version text.
//
// A borderless box, on top of other windows and centred on the screen, with
// the hand cursor over it. Its Close button is hidden unless ShowAboutBox
// shows it; Enter and Escape close the box.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace cairn {

class TfmQEVAbout : public QDialog {
  Q_OBJECT

 public:
  static constexpr const char* kMailAddress = "support@qevzarn.example";
  static constexpr const char* kWebSite = "https://qevzarn.example/";

  explicit TfmQEVAbout(QWidget* parent = nullptr);

  QLabel* ProductName() const { return FProductName; }
  QLabel* VersionInfo() const { return FVersionInfo; }
  QLabel* EngineVersionInfo() const { return FEngineVersion; }
  QLabel* Copyright() const { return FCopyright; }
  QLabel* MailLink() const { return FMailLink; }
  QLabel* WebLink() const { return FWebLink; }
  QPushButton* CloseButton() const { return FClose; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QLabel* AddLink(const QString& shown, const QString& target);

  QLabel* FProductName;
  QLabel* FVersionInfo;
  QLabel* FEngineVersion;
  QLabel* FCopyright;
  QLabel* FMailLink = nullptr;
  QLabel* FWebLink = nullptr;
  QPushButton* FClose;
};

// Shows a fresh about box owned by parent, modally, with its Close button
// visible, and frees it when it closes.
int ShowAboutBox(QWidget* parent);

// Asks the desktop to open target, a "mailto:" or web address.
void OpenWithShell(const QString& target);

}  // namespace cairn
