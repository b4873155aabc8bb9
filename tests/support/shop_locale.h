#pragma once

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <clocale>
#include <cstdlib>
#include <memory>
#if defined(__SANITIZE_ADDRESS__) && __has_include(<sanitizer/lsan_interface.h>)
#include <sanitizer/lsan_interface.h>
#define TUVANE_LOCALE_LEAK_SCOPE
#endif

namespace tuvane::test {

// Puts the whole process into a German shop's C locale (LC_ALL de_DE.UTF-8: a comma as the
// decimal mark of printf and strtod) until it goes out of scope. Where the machine has no such
// locale it is built with localedef into a folder of its own, which LOCPATH names; where that is
// not possible either, ok() is false and says why.
class GermanCLocale
{
public:
    GermanCLocale()
    {
        m_before = std::setlocale(LC_ALL, nullptr);
        if (setGerman()) {
            m_ok = true;
            return;
        }
        const QString localedef = QStandardPaths::findExecutable(QStringLiteral("localedef"));
        if (localedef.isEmpty()) {
            m_why = QStringLiteral("de_DE.UTF-8 is not installed and there is no localedef to build it");
            return;
        }
        m_folder = std::make_unique<QTemporaryDir>();
        const QString target = QDir(m_folder->path()).filePath(QStringLiteral("de_DE.UTF-8"));
        QProcess build;
        build.start(localedef,
            {QStringLiteral("-i"), QStringLiteral("de_DE"), QStringLiteral("-f"), QStringLiteral("UTF-8"), target});
        build.waitForFinished(60'000);
        m_oldLocPath = qgetenv("LOCPATH");
        qputenv("LOCPATH", m_folder->path().toLocal8Bit());
        m_setLocPath = true;
        if (setGerman()) {
            m_ok = true;
            return;
        }
        m_why
            = QStringLiteral("de_DE.UTF-8 could not be built: ") + QString::fromLocal8Bit(build.readAllStandardError());
    }
    ~GermanCLocale()
    {
        setAll(m_before.constData());
        if (m_setLocPath) {
            if (m_oldLocPath.isEmpty())
                qunsetenv("LOCPATH");
            else
                qputenv("LOCPATH", m_oldLocPath);
        }
    }
    GermanCLocale(const GermanCLocale&) = delete;
    GermanCLocale& operator=(const GermanCLocale&) = delete;

    bool ok() const { return m_ok; }
    QString why() const { return m_why; }

private:
    // glibc keeps the path of a locale loaded through LOCPATH for the life of the process.
    static bool setGerman() { return setAll("de_DE.UTF-8"); }
    static bool setAll(const char* name)
    {
#ifdef TUVANE_LOCALE_LEAK_SCOPE
        __lsan_disable();
#endif
        const bool set = std::setlocale(LC_ALL, name) != nullptr;
#ifdef TUVANE_LOCALE_LEAK_SCOPE
        __lsan_enable();
#endif
        return set;
    }

    QByteArray m_before;
    QByteArray m_oldLocPath;
    bool m_setLocPath = false;
    bool m_ok = false;
    QString m_why;
    std::unique_ptr<QTemporaryDir> m_folder;
};

} // namespace tuvane::test
