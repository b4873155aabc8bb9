#pragma once

#include "flows/auth/sign_in_services.h"

// The sign-in flows over the application's services: CompanyBloc, UserBloc and SiteBloc write the
// records, one RetrievalUtility per run downloads, the health check and the upload pass are the
// application's. Start-up calls installAppSignInServices() once the service tree is current.
void installAppSignInServices();
