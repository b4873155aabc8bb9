/*
 * Turns the extensions into a dialog filter, so that xlsx and csv give "Spreadsheets (*.xlsx
 * *.csv)", and returns the chosen path, or nullopt when the dialog is cancelled.
 */
#include "screens/customers/file_dialog_picker.h"

#include <QFileDialog>

QCoro::Task<std::optional<QString>> FileDialogPicker::pickFile(QString title, QStringList extensions)
{
    QStringList patterns;
    for (const QString& extension : extensions)
        patterns << QStringLiteral("*.") + extension;
    const QString filter = QStringLiteral("Spreadsheets (%1)").arg(patterns.join(QLatin1Char(' ')));
    const QString path = QFileDialog::getOpenFileName(m_parent, title, QString(), filter);
    if (path.isEmpty())
        co_return std::nullopt;
    co_return path;
}
