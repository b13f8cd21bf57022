#include "app/main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QDir>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QScreen>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include "app/about_box.h"
#include "app/byte_limited_edit.h"
#include "app/entry_list_view.h"
#include "app/help_system.h"
#include "app/help_topics.h"
#include "app/message_boxes.h"
#include "app/name_filter_model.h"
#include "app/notes_memo.h"
#include "app/password_edit.h"
#include "app/password_generator_dialog.h"
#include "app/secret_clipboard.h"

namespace cairn {

namespace {

constexpr int kMinimumLeftPane = 150;
constexpr int kMinimumRightPane = 200;
constexpr QSize kMinimumWindow(360, 300);

}  // namespace

TfmZarn::TfmZarn(const TMainWindowSettings& settings, QWidget* parent)
    : QMainWindow(parent),
      FGeometryStore(settings.GeometryFile),
      FHelp(new THelpSystem(settings.HelpDirectory, this)),
      FClipboard(new TSecretClipboard(TSecretClipboard::kDefaultHold, this)),
      FFilterModel(new TNameFilterModel(this)) {
  setObjectName(QStringLiteral("fmZarn"));
  setWindowTitle(settings.DataDirectory.isEmpty()
                     ? tr("qevZarn")
                     : tr("qevZarn - %1").arg(QDir::toNativeSeparators(settings.DataDirectory)));
  THelpSystem::SetHelpContext(this, hcMainWindow);
  setMinimumSize(kMinimumWindow);

  FSplitter = new QSplitter(Qt::Horizontal, this);
  FSplitter->setObjectName(QStringLiteral("cxSplitter1"));
  FSplitter->setHandleWidth(kSplitterHandle);
  FSplitter->setChildrenCollapsible(false);
  FSplitter->addWidget(BuildLeftPanel());
  FSplitter->addWidget(BuildRightPane());
  FSplitter->setStretchFactor(0, 1);
  FSplitter->setStretchFactor(1, 0);
  setCentralWidget(FSplitter);
  BuildMenu();
  ChainTabOrder();

  for (int i = 0; i < TNavigator::kButtonCount; ++i) {
    FNavigator->SetButtonEnabled(static_cast<TNavigatorButton>(i), false);
  }
  RestoreGeometry();
  FList->setFocus();
}

TfmZarn::~TfmZarn() = default;

QWidget* TfmZarn::BuildLeftPanel() {
  FLeftPanel = new QFrame(this);
  FLeftPanel->setObjectName(QStringLiteral("paSplit"));
  FLeftPanel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  FLeftPanel->setMinimumWidth(kMinimumLeftPane);

  FFilterRow = new QLineEdit(FLeftPanel);
  FFilterRow->setObjectName(QStringLiteral("edFilter"));
  FFilterRow->setPlaceholderText(tr(kFilterHint));
  FFilterRow->setToolTip(tr(kFilterHint));
  FFilterRow->setClearButtonEnabled(true);
  FFilterRow->setAccessibleName(tr("Filter on the entry name"));
  connect(FFilterRow, &QLineEdit::textChanged, this, &TfmZarn::ApplyFilter);
  auto* leaveFilter = new QAction(FFilterRow);
  leaveFilter->setShortcut(QKeySequence(Qt::Key_Escape));
  leaveFilter->setShortcutContext(Qt::WidgetShortcut);
  connect(leaveFilter, &QAction::triggered, this, [this] { FList->setFocus(); });
  FFilterRow->addAction(leaveFilter);

  FList = new TEntryListView(FLeftPanel);
  FList->setObjectName(QStringLiteral("cxgZarn"));
  FList->setAccessibleName(tr("Entries"));
  FList->setModel(FFilterModel);
  connect(FList, &TEntryListView::DeleteRequested, this,
          [this] { PressIfEnabled(TNavigatorButton::Delete); });

  FNavigator = new TNavigator(FLeftPanel);
  FNavigator->setObjectName(QStringLiteral("cxDBNavigator1"));
  connect(FNavigator, &TNavigator::Clicked, this, &TfmZarn::OnNavigatorClicked);

  auto* layout = new QVBoxLayout(FLeftPanel);
  layout->setContentsMargins(2, 2, 2, 2);
  layout->setSpacing(2);
  layout->addWidget(FFilterRow);
  layout->addWidget(FList, 1);
  layout->addWidget(FNavigator);
  return FLeftPanel;
}

QWidget* TfmZarn::BuildRightPane() {
  FRightPane = new QWidget(this);
  FRightPane->setObjectName(QStringLiteral("gbSelection"));
  FRightPane->setMinimumWidth(kMinimumRightPane);

  auto* nameBox = new QGroupBox(tr("Entry &Name:"), FRightPane);
  FEntryName = new TByteLimitedEdit(kNameBytes, nameBox);
  FEntryName->setObjectName(QStringLiteral("edEntryname"));
  auto* nameLayout = new QVBoxLayout(nameBox);
  nameLayout->addWidget(FEntryName);

  FUsername = new TByteLimitedEdit(kUsernameBytes, FRightPane);
  FUsername->setObjectName(QStringLiteral("edUsername"));
  FPrimaryPassword = new TPasswordEdit(kPasswordBytes, FRightPane);
  FPrimaryPassword->setObjectName(QStringLiteral("edPrimaryPassword"));
  FSecondaryPassword = new TPasswordEdit(kPasswordBytes, FRightPane);
  FSecondaryPassword->setObjectName(QStringLiteral("edSecondaryPassword"));
  FNotes = new TNotesMemo(FRightPane);
  FNotes->setObjectName(QStringLiteral("mmNotes"));

  for (TByteLimitedEdit* box :
       {FEntryName, FUsername, static_cast<TByteLimitedEdit*>(FPrimaryPassword),
        static_cast<TByteLimitedEdit*>(FSecondaryPassword)}) {
    connect(box, &TByteLimitedEdit::PasteRefused, this,
            [this](const QString& message) { ShowWarning(this, message); });
  }
  for (TPasswordEdit* box : {FPrimaryPassword, FSecondaryPassword}) {
    connect(box, &TPasswordEdit::SecretCopyRequested, FClipboard, &TSecretClipboard::Copy);
  }

  auto* layout = new QVBoxLayout(FRightPane);
  layout->setContentsMargins(4, 4, 4, 4);
  layout->addWidget(nameBox);
  const struct {
    QString Caption;
    QWidget* Box;
  } labelled[] = {
      {tr("&Username:"), FUsername},
      {tr("P&rimary Password:"), FPrimaryPassword},
      {tr("Secon&dary Password:"), FSecondaryPassword},
      {tr("N&otes:"), FNotes},
  };
  for (const auto& row : labelled) {
    auto* label = new QLabel(row.Caption, FRightPane);
    label->setBuddy(row.Box);
    layout->addWidget(label);
    layout->addWidget(row.Box, row.Box == FNotes ? 1 : 0);
  }
  return FRightPane;
}

void TfmZarn::BuildMenu() {
  QMenu* file = menuBar()->addMenu(tr("&File"));
  QAction* changePassword =
      file->addAction(tr("&Change password"), this, &TfmZarn::Changepassword1Click);
  changePassword->setObjectName(QStringLiteral("Changepassword1"));
  file->addSeparator();
  QAction* exit = file->addAction(tr("E&xit"), this, &QWidget::close);
  exit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));

  QMenu* edit = menuBar()->addMenu(tr("&Edit"));
  edit->addAction(tr("Copy &user name"), QKeySequence(Qt::CTRL | Qt::Key_B), this,
                  &TfmZarn::CopyUserName);
  edit->addAction(tr("Copy &password"), QKeySequence(Qt::CTRL | Qt::Key_C), this,
                  &TfmZarn::CopyPassword);
  FGenerateAction = edit->addAction(tr("&Generate password..."), QKeySequence(Qt::CTRL | Qt::Key_G),
                                    this, &TfmZarn::GeneratePassword);
  edit->addSeparator();
  edit->addAction(tr("&Find"), QKeySequence(Qt::CTRL | Qt::Key_F), this, [this] {
    FFilterRow->setFocus(Qt::ShortcutFocusReason);
    FFilterRow->selectAll();
  });
  // Like the navigator's buttons, and only while those are enabled; the
  // Delete key in the list deletes too (TEntryListView::DeleteRequested).
  const struct {
    QString Caption;
    QKeySequence Keys;
    TNavigatorButton Button;
  } entryActions[] = {
      {tr("&New entry"), QKeySequence(Qt::CTRL | Qt::Key_N), TNavigatorButton::Insert},
      {tr("&Delete entry"), QKeySequence(), TNavigatorButton::Delete},
  };
  for (const auto& action : entryActions) {
    const TNavigatorButton button = action.Button;
    edit->addAction(action.Caption, action.Keys, this, [this, button] { PressIfEnabled(button); });
  }

  QMenu* help = menuBar()->addMenu(tr("&Help"));
  help->addAction(tr("&Help"), this, [this] { FHelp->ShowContext(hcMainWindow); });
  help->addAction(tr("&Support"), this, [this] { FHelp->ShowContext(hcSupport); });
  help->addAction(tr("&End User Licence Agreement"), this,
                  [this] { FHelp->ShowContext(hcLicence); });
  help->addSeparator();
  help->addAction(tr("&About"), this, [this] { ShowAboutBox(this); });
}

void TfmZarn::ChainTabOrder() {
  QWidget* order[] = {FFilterRow, FList, FNavigator->FirstButton()};
  for (size_t i = 1; i < std::size(order); ++i) setTabOrder(order[i - 1], order[i]);
  // The navigator chains its own buttons; the right pane follows them.
  QWidget* pane[] = {FNavigator->LastButton(), FEntryName,         FUsername,
                     FPrimaryPassword,         FSecondaryPassword, FNotes};
  for (size_t i = 1; i < std::size(pane); ++i) setTabOrder(pane[i - 1], pane[i]);
}

void TfmZarn::SetEntryModel(QAbstractItemModel* model) {
  FFilterModel->setSourceModel(model);
  if (FFilterModel->rowCount() > 0) FList->setCurrentIndex(FFilterModel->index(0, 0));
}

void TfmZarn::ApplyFilter(const QString& text) {
  emit FilterAboutToChange();
  FList->ResetSearch();
  const QModelIndex current = FFilterModel->mapToSource(FList->currentIndex());
  FFilterModel->SetFilterText(text);
  const QModelIndex stillShown = FFilterModel->mapFromSource(current);
  const bool anyShown = FFilterModel->rowCount() > 0;
  // A filter that hides the current entry moves to the first one it shows,
  // so that the boxes never edit an entry the list does not show.
  if (anyShown && !stillShown.isValid()) FList->setCurrentIndex(FFilterModel->index(0, 0));
  if (stillShown.isValid() && FList->currentIndex() != stillShown)
    FList->setCurrentIndex(stillShown);
  SetEntryBoxesAvailable(anyShown);
}

void TfmZarn::SetEntryBoxesAvailable(bool available) {
  for (QLineEdit* box :
       {static_cast<QLineEdit*>(FEntryName), static_cast<QLineEdit*>(FUsername),
        static_cast<QLineEdit*>(FPrimaryPassword), static_cast<QLineEdit*>(FSecondaryPassword)}) {
    if (!available) box->clear();
    box->setReadOnly(!available);
  }
  if (!available) FNotes->LoadText(QString());
  FNotes->setReadOnly(!available);
  FGenerateAction->setEnabled(available);
  emit EntryBoxesAvailabilityChanged(available);
}

void TfmZarn::Changepassword1Click() {
  emit PasswordChangeRequested();
}

void TfmZarn::CopyUserName() {
  FClipboard->Copy(FUsername->text());
}

void TfmZarn::CopyPassword() {
  FClipboard->Copy(FPrimaryPassword->text());
}

void TfmZarn::GeneratePassword() {
  const TPasswordTarget target =
      FSecondaryPassword->hasFocus() ? TPasswordTarget::Secondary : TPasswordTarget::Primary;
  TPasswordGeneratorDialog dialog(target, FGeneratorRules, kPasswordBytes, this);
  connect(dialog.Password(), &TPasswordEdit::SecretCopyRequested, FClipboard,
          &TSecretClipboard::Copy);
  const bool accepted = dialog.exec() == QDialog::Accepted;
  FGeneratorRules = dialog.Rules();
  if (!accepted) return;
  TPasswordEdit* box =
      dialog.Target() == TPasswordTarget::Secondary ? FSecondaryPassword : FPrimaryPassword;
  emit PasswordGenerated(box, dialog.TakePassword());
}

void TfmZarn::PressIfEnabled(TNavigatorButton button) {
  if (FNavigator->Button(button)->isEnabled()) OnNavigatorClicked(button);
}

void TfmZarn::OnNavigatorClicked(TNavigatorButton button) {
  if (button == TNavigatorButton::Delete && !ConfirmDelete(this)) return;
  if (button == TNavigatorButton::Insert) FEntryName->setFocus(Qt::OtherFocusReason);
  emit NavigateRequested(button);
}

TFormGeometry TfmZarn::CurrentGeometry() const {
  const QRect client = geometry();
  const QList<int> sizes = FSplitter->sizes();
  TFormGeometry geometry;
  geometry.Left = client.left();
  geometry.Top = client.top();
  geometry.Width = client.width();
  geometry.Height = client.height();
  geometry.PanelWidth = sizes.value(0);
  geometry.SplitterLeft = FSplitter->handle(1)->x();
  return geometry;
}

void TfmZarn::RestoreGeometry() {
  TFormGeometry designed;
  designed.Left = kDesignedLeft;
  designed.Top = kDesignedTop;
  designed.Width = kDesignedWidth;
  designed.Height = kDesignedHeight;
  designed.PanelWidth = kDesignedWidth - kDesignedRightPane - kSplitterHandle;
  designed.SplitterLeft = designed.PanelWidth;
  const TFormGeometry stored = FGeometryStore.Read(designed);
  const QScreen* screen = QGuiApplication::screenAt(QPoint(stored.Left, stored.Top));
  if (screen == nullptr) screen = QGuiApplication::primaryScreen();
  TGeometryLimits limits;
  limits.Screen = screen != nullptr ? screen->availableGeometry() : QRect(0, 0, 800, 600);
  limits.MinimumWindow = minimumSize();
  limits.MinimumLeftPane = kMinimumLeftPane;
  limits.MinimumRightPane = kMinimumRightPane;
  limits.SplitterHandle = kSplitterHandle;
  const TFormGeometry geometry = ClampGeometry(stored, limits);
  setGeometry(geometry.Left, geometry.Top, geometry.Width, geometry.Height);
  // Lay the window out at that size now, so that the splitter divides its
  // final width rather than the one it had before.
  layout()->activate();
  FSplitter->setSizes(
      {geometry.PanelWidth, geometry.Width - geometry.PanelWidth - kSplitterHandle});
}

void TfmZarn::closeEvent(QCloseEvent* event) {
  if (FCloseCheck && !FCloseCheck()) {
    event->ignore();
    return;
  }
  FGeometryStore.Write(CurrentGeometry());
  event->accept();
}

}  // namespace cairn
