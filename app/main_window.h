// The main window of the password book (fmZarn): the entry list with its
// filter row and navigator on the left, the entry's edit boxes on the right,
// the menu, help, the about box, the timed copy of user names and passwords
// and the stored geometry.
//
// The window knows the entries only as a model of names (SetEntryModel) and
// the navigator's buttons only as requests (NavigateRequested): whoever binds
// it to the entry table supplies the model, fills the boxes, follows the
// requests and enables the buttons, which are all disabled until then.
//
// Layout: a splitter without margins spans the client area; the right pane
// keeps its width when the window grows or shrinks and neither pane
// collapses. The geometry is read from the store, checked and clamped onto
// the screen, when the window is made, and written back when it closes.
#pragma once

#include <QMainWindow>
#include <QString>
#include <functional>

#include "app/geometry_store.h"
#include "app/navigator.h"
#include "app/password_edit.h"
#include "app/password_generator.h"

class QAbstractItemModel;
class QAction;
class QFrame;
class QLineEdit;
class QSplitter;

namespace cairn {

class TByteLimitedEdit;
class TEntryListView;
class THelpSystem;
class TNameFilterModel;
class TNotesMemo;
class TSecretClipboard;

struct TMainWindowSettings {
  QString DataDirectory;  // shown in the title
  QString HelpDirectory;  // ending with "/"
  QString GeometryFile;   // form.ini
};

class TfmZarn : public QMainWindow {
  Q_OBJECT

 public:
  // The sizes of the entry's fields, in bytes.
  static constexpr int kNameBytes = 50;
  static constexpr int kUsernameBytes = 50;
  static constexpr int kPasswordBytes = 30;

  // The window as designed: client area, position and the right pane.
  static constexpr int kDesignedLeft = 412;
  static constexpr int kDesignedTop = 180;
  static constexpr int kDesignedWidth = 553;
  static constexpr int kDesignedHeight = 523;
  static constexpr int kDesignedRightPane = 267;
  static constexpr int kSplitterHandle = 8;

  static constexpr const char* kFilterHint = "Click here to enter a filter (use % for a wildcard)";

  explicit TfmZarn(const TMainWindowSettings& settings, QWidget* parent = nullptr);
  ~TfmZarn() override;

  // The entry names to list, in list order; the window does not own it.
  void SetEntryModel(QAbstractItemModel* model);

  // Blanks the entry's boxes and makes them read-only, or makes them
  // editable again; then tells EntryBoxesAvailabilityChanged.
  void SetEntryBoxesAvailable(bool available);

  // Asked before the window closes (the close box, Exit, Ctrl+Q, a
  // termination signal, a logout): false keeps the window open.
  void SetCloseCheck(std::function<bool()> check) { FCloseCheck = std::move(check); }

  void CopyUserName();
  void CopyPassword();
  // File > Change password: asks for the master-password change.
  void Changepassword1Click();
  // Runs the password generator for the password box that has the focus
  // (the primary one otherwise), with the rules of its last use, and hands
  // its password on through PasswordGenerated.
  void GeneratePassword();

  TNavigator* Navigator() const { return FNavigator; }
  TEntryListView* List() const { return FList; }
  TNameFilterModel* FilterModel() const { return FFilterModel; }
  QLineEdit* FilterRow() const { return FFilterRow; }
  QSplitter* Splitter() const { return FSplitter; }
  QWidget* RightPane() const { return FRightPane; }
  TByteLimitedEdit* EntryName() const { return FEntryName; }
  TByteLimitedEdit* Username() const { return FUsername; }
  TPasswordEdit* PrimaryPassword() const { return FPrimaryPassword; }
  TPasswordEdit* SecondaryPassword() const { return FSecondaryPassword; }
  TNotesMemo* Notes() const { return FNotes; }
  THelpSystem* Help() const { return FHelp; }
  TSecretClipboard* Clipboard() const { return FClipboard; }
  const TGeometryStore& GeometryStore() const { return FGeometryStore; }

  // The geometry as it stands, in the store's terms.
  TFormGeometry CurrentGeometry() const;

 signals:
  // A navigator button was pressed, or its menu item or key used; a delete
  // only once the user confirmed it.
  void NavigateRequested(TNavigatorButton button);
  void EntryBoxesAvailabilityChanged(bool available);
  // The filter text changed and is about to be applied: a pending edit of
  // the entry should end now, before the filter may hide the entry.
  void FilterAboutToChange();
  // The user asked to change the master password (TPasswordChange).
  void PasswordChangeRequested();
  // The generator's password, for the box the user chose.
  void PasswordGenerated(TPasswordEdit* box, const QString& password);

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildMenu();
  QWidget* BuildLeftPanel();
  QWidget* BuildRightPane();
  void ChainTabOrder();
  void ApplyFilter(const QString& text);
  void OnNavigatorClicked(TNavigatorButton button);
  void PressIfEnabled(TNavigatorButton button);
  void RestoreGeometry();

  std::function<bool()> FCloseCheck;
  TGeometryStore FGeometryStore;
  THelpSystem* FHelp;
  TSecretClipboard* FClipboard;
  TNameFilterModel* FFilterModel;
  QSplitter* FSplitter = nullptr;
  QFrame* FLeftPanel = nullptr;
  QWidget* FRightPane = nullptr;
  QLineEdit* FFilterRow = nullptr;
  TEntryListView* FList = nullptr;
  TNavigator* FNavigator = nullptr;
  TByteLimitedEdit* FEntryName = nullptr;
  TByteLimitedEdit* FUsername = nullptr;
  TPasswordEdit* FPrimaryPassword = nullptr;
  TPasswordEdit* FSecondaryPassword = nullptr;
  TNotesMemo* FNotes = nullptr;
  QAction* FGenerateAction = nullptr;
  TPasswordRules FGeneratorRules;
};

}  // namespace cairn
