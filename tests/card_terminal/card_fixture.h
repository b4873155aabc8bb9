#pragma once

// The card client and the advice queue against the in-process card service and stand-in backend,
// on a temporary store with a signed-in company and site.

#include "../app/app_fixture.h"

#include "blocs/general_setting_bloc.h"
#include "blocs/service_registry.h"
#include "card_sim.h"
#include "models/advise.h"
#include "models/company.h"
#include "models/general_setting.h"
#include "models/site.h"
#include "support/backend_fixture.h"

#include <QtTest>

// A missing key gives a null string, which compares equal to an empty value; use isNull() where
// the difference matters.
inline QString formText(const TextPairs& form, const QString& key)
{
    for (const auto& [name, value] : form) {
        if (name == key)
            return value;
    }
    return {};
}

class CardFixture
{
public:
    explicit CardFixture(CardSim::Transport transport = CardSim::Transport::webSocket)
    {
        // Nothing here can work without the service, so the run ends at once. Listening comes
        // before setTransport, which asks the service for its url.
        if (!m_sim.listen(0))
            qFatal("the card service cannot listen");
        m_app.box(QStringLiteral("companyBox"))
            ->add(std::make_shared<Company>(CompanyFields {.guid = QStringLiteral("c-card"), .isSignedIn = true}));
        m_app.box(QStringLiteral("siteBox"))
            ->add(std::make_shared<Site>(SiteFields {.guid = QStringLiteral("s-card"), .isSignedIn = true}));
        setSetting("merchant_id", "12345");
        setSetting("terminal_id", "T0001");
        setTransport(transport);
        setSetting("vuvez_timeout", "2000");
        setSetting("vuvez_auth_approve_codes", "00,08,10,11,16");
        setSetting("vuvez_auth_reverse_codes", "68");
        setSetting("vuvez_adv_approve_codes", "00,25");
        setSetting("vuvez_currency_code", "ZAR");
    }

    // Writes client type and url together, because the two must fit: "WSS" goes with the web
    // socket url, "WS" with the http one.
    void setTransport(CardSim::Transport transport)
    {
        const bool ws = transport == CardSim::Transport::webSocket;
        setSetting("vuvez_client_type", ws ? "WSS" : "WS");
        setSetting("vuvez_url", ws ? m_sim.webSocketUrl() : m_sim.httpUrl());
    }

    // Changes the record of the key in place, or adds one, without the backend.
    void setSetting(const char* key, const QString& value)
    {
        // Looks for the key first, so there is one record per key. The constructor adds vuvez_url,
        // and a later setTransport changes that same record.
        Box* box = m_app.box(QStringLiteral("generalSettingBox"));
        for (const auto& setting : box->valuesAs<GeneralSetting>()) {
            if (setting->setting == QLatin1String(key)) {
                setting->value = value;
                setting->save();
                return;
            }
        }
        auto setting
            = std::make_shared<GeneralSetting>(GeneralSettingFields {.guid = QStringLiteral("gs-") + QLatin1String(key),
                .cguid = QStringLiteral("c-card"),
                .sguid = QStringLiteral("s-card"),
                .setting = QString::fromLatin1(key),
                .value = value,
                .active = 1});
        // Marks the new record as sent and gives it a time, as if the backend already had it.
        setting->isUploaded = true;
        setting->isSynced = true;
        setting->createdAt = QDateTime::currentDateTime();
        box->add(setting);
    }

    GeneralSettingBloc& settings() { return service<GeneralSettingBloc>(); }
    CardSim& sim() { return m_sim; }
    DevBackend& backend() { return m_backend.backend(); }
    AppStore& app() { return m_app; }

    std::vector<std::shared_ptr<Advise>> advices()
    {
        return m_app.box(QStringLiteral("adviseBox"))->valuesAs<Advise>();
    }

private:
    // Members are destroyed in reverse order: the card service first, then the backend, and the
    // store last.
    AppStore m_app;
    BackendFixture m_backend;
    CardSim m_sim;
};
