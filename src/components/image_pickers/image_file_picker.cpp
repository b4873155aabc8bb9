/*
 * Shows a file dialog and suspends the caller's coroutine until the user has chosen or left. A
 * small answer object in the coroutine frame turns the dialog's finished and destroyed signals
 * into one signal to wait on. After that the path is returned, with the bytes if the request asked
 * for them; leaving the dialog gives nothing, and a file that cannot be opened throws to the
 * awaiting caller.
 */
#include "components/image_pickers/image_file_picker.h"

#include <QFile>
#include <QFileDialog>
#include <qcoro/qcorosignal.h>
#include <stdexcept>

// The dialog's answer, also when the dialog goes with its window before answering.
class ImagePickerAnswer : public QObject
{
    Q_OBJECT

public:
    void finish(int result)
    {
        // One dialog can report both its finish and its destruction; the first answer counts.
        if (m_done)
            return;
        m_done = true;
        emit done(result);
    }

signals:
    void done(int result);

private:
    bool m_done = false;
};

QStringList ImageFilePicker::imageExtensions()
{
    return {QStringLiteral("png"), QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("gif"),
        QStringLiteral("bmp"), QStringLiteral("webp")};
}

QCoro::Task<std::optional<PickedFile>> VImageFilePicker::pickImageFile(ImagePickRequest request)
{
    QStringList patterns;
    // The patterns join to "*.png *.jpg *.jpeg *.gif *.bmp *.webp", which the dialog reads from
    // the brackets of its filter.
    for (const QString& extension : imageExtensions())
        patterns << QStringLiteral("*.") + extension;
    QPointer<QFileDialog> dialog = new QFileDialog(m_parent ? m_parent->window() : nullptr,
        QStringLiteral("Choose Image"), QString(), QStringLiteral("Images (%1)").arg(patterns.join(u' ')));
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);

    ImagePickerAnswer answer;
    QObject::connect(dialog, &QDialog::finished, &answer, &ImagePickerAnswer::finish);
    QObject::connect(dialog, &QObject::destroyed, &answer, [&answer] { answer.finish(QDialog::Rejected); });
    dialog->open();
    const int result = co_await qCoro(&answer, &ImagePickerAnswer::done);

    // The pointer is null by now if the dialog went with its window.
    const QStringList files = dialog ? dialog->selectedFiles() : QStringList();
    if (dialog)
        dialog->deleteLater();
    if (result != QDialog::Accepted || files.isEmpty())
        co_return std::nullopt;

    PickedFile picked {files.first(), std::nullopt};
    if (request.withData) {
        QFile file(picked.path);
        if (!file.open(QIODevice::ReadOnly))
            throw std::runtime_error(file.errorString().toStdString());
        picked.bytes = file.readAll();
    }
    co_return picked;
}

#include "image_file_picker.moc"
