// The folder chooser on Qt's file dialog.
#include "platform/ui/FolderDialog.h"

#include "platform/ui/WindowApi.h"

#include <QFileDialog>
#include <QString>

namespace platform::ui {

// Runs Qt's directory chooser without a Qt parent, and so gets the modal effect by disabling the
// owner window until the chooser returns.
bool BrowseForFolder(HWND owner, const std::wstring& title, std::wstring* folder)
{
    EnsureUiApplication();
    UseToolkitLanguage();
    const bool wasEnabled = owner && IsWindowEnabled(owner);
    if (wasEnabled)
        EnableWindow(owner, FALSE);
    const QString chosen = QFileDialog::getExistingDirectory(nullptr, QString::fromStdWString(title), QString(),
                                                             QFileDialog::ShowDirsOnly);
    // An owner that was already disabled stays so.
    if (wasEnabled)
        EnableWindow(owner, TRUE);
    if (chosen.isEmpty())
        return false;
    // A null folder is allowed: the result then only tells whether a choice was made.
    if (folder)
        *folder = chosen.toStdWString();
    return true;
}

} // namespace platform::ui
