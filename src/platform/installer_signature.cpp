/*
 * Checks that an installer carries a signature that verifies and comes from the expected
 * publisher. On Windows verify has WinVerifyTrust check the file, reads the signer's name from the
 * state that call leaves open, closes the state and only then judges the result. On other systems
 * it refuses every file. Callers reach the check through installerSignatureCheck(), which gives
 * the replacement when one is set.
 */
#include "platform/installer_signature.h"

#ifdef Q_OS_WIN
#include <softpub.h>
#include <wincrypt.h>
#include <windows.h>
#include <wintrust.h>
#endif

#ifdef Q_OS_WIN

namespace {

// The simple display name of the certificate that signed the file, empty when none is found.
QString signerName(HANDLE stateData)
{
    CRYPT_PROVIDER_DATA* provider = WTHelperProvDataFromStateData(stateData);
    if (!provider)
        return {};
    CRYPT_PROVIDER_SGNR* signer = WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0);
    if (!signer)
        return {};
    // Index 0 is the signer's own certificate; the issuers' follow it in the chain.
    CRYPT_PROVIDER_CERT* cert = WTHelperGetProvCertFromChain(signer, 0);
    if (!cert || !cert->pCert)
        return {};
    wchar_t name[512] = {};
    const DWORD length
        = CertGetNameStringW(cert->pCert, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, name, DWORD(std::size(name)));
    // The length includes the closing null: "Till" gives 5, of which 4 characters are kept, and 1
    // means there is no name.
    return length > 1 ? QString::fromWCharArray(name, int(length - 1)) : QString();
}

} // namespace

bool SystemInstallerSignatureCheck::isSupported() const
{
    return true;
}

InstallerSignature SystemInstallerSignatureCheck::verify(
    const QString& filePath, const QString& expectedPublisher) const
{
    InstallerSignature result;
    // The structures below hold bare pointers to this text and to each other, so all must live
    // until the closing call.
    const std::wstring path = filePath.toStdWString();
    WINTRUST_FILE_INFO file = {};
    file.cbStruct = sizeof(file);
    file.pcwszFilePath = path.c_str();

    WINTRUST_DATA data = {};
    data.cbStruct = sizeof(data);
    data.dwUIChoice = WTD_UI_NONE;
    // Together with the provider flag below, this asks for a revocation check of the certificate
    // chain, which may need the network and take time.
    data.fdwRevocationChecks = WTD_REVOKE_WHOLECHAIN;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &file;
    data.dwStateAction = WTD_STATEACTION_VERIFY;
    data.dwProvFlags = WTD_REVOCATION_CHECK_CHAIN;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    const LONG status = WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The name must be read now, since the closing call frees the state it comes from.
    if (status == ERROR_SUCCESS)
        result.publisher = signerName(data.hWVTStateData);
    // The state is closed after a failed check too, or its memory would stay allocated.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    if (status != ERROR_SUCCESS) {
        // The status is shown as eight hex digits: a file without a signature gives 0x800b0100.
        result.error = QStringLiteral("The installer's signature does not verify (0x%1)")
                           .arg(quint32(status), 8, 16, QLatin1Char('0'));
        return result;
    }
    // The comparison is exact, case included. On a mismatch the publisher stays in the result
    // beside the error.
    if (result.publisher != expectedPublisher) {
        result.error = QStringLiteral("The installer is signed by \"%1\", not by \"%2\"")
                           .arg(result.publisher, expectedPublisher);
        return result;
    }
    result.valid = true;
    return result;
}

#else

bool SystemInstallerSignatureCheck::isSupported() const
{
    return false;
}

InstallerSignature SystemInstallerSignatureCheck::verify(const QString&, const QString&) const
{
    // The valid flag keeps its default of false, so a caller that did not ask isSupported() is
    // refused as well.
    InstallerSignature result;
    result.error = QStringLiteral("Installing updates is not supported on this system.");
    return result;
}

#endif

namespace {
InstallerSignatureCheck* g_signatureCheck = nullptr;
}

InstallerSignatureCheck& installerSignatureCheck()
{
    static SystemInstallerSignatureCheck system;
    return g_signatureCheck ? *g_signatureCheck : system;
}

void setInstallerSignatureCheck(InstallerSignatureCheck* check)
{
    // The pointer is not owned: the check must outlive its use here. Null brings the system's
    // check back.
    g_signatureCheck = check;
}
