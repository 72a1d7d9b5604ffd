/*
 * Supplies the Spanish text set as one compile-time table, together with the rule that picks a
 * plural category for a count. The constructor at the end hands the table to the AppLocalizations
 * base, whose accessors read plain texts straight from it; the table in turn carries a pointer to
 * the plural function, so the base needs no Spanish-specific code. Plain texts and templates with
 * named placeholders sit in separate groups, and the two counted texts stand apart because they
 * need a singular and a plural wording. Table and function have internal linkage, so their names
 * cannot clash with the same names elsewhere.
 */
#include "client/l10n/app_localizations.h"

namespace corvane::l10n {
namespace {

// Whole counts only: the millions take CLDR's "many", which the texts lack.
PluralCategory pluralCategory(std::uint64_t count) {
  // Only exactly 1 is singular: 1 gives "{n} protocolo", while 21 or 101 go on to the plural,
  // unlike in languages that look at the last digit. The parameter is unsigned although the public
  // count methods take std::int64_t, so a negative count must be reduced to its magnitude before
  // it gets here. Converted as it is, -1 would become 18446744073709551615 and be classed as other
  // instead of one.
  if (count == 1) return PluralCategory::one;
  // The test for zero is needed because 0 % 1000000 is also 0; without it an empty count would be
  // classed with the millions instead of as other. Exact multiples only: 1000000 and 2000000 leave
  // remainder 0 and give many, whereas 1500000 leaves 500000 and 1000001 leaves 1, so both fall
  // through to other. In Spanish the exact millions are set apart because the noun then follows
  // with "de", as in "un millón de protocolos".
  if (count != 0 && count % 1000000 == 0) return PluralCategory::many;
  // Takes what is left, zero included: 0, 2, 21 and 1500000 all use the plural wording, so an
  // empty count reads "0 protocolos".
  return PluralCategory::other;
}

// Designated initialisers must follow the declaration order of the members, so a new text goes at
// its key's position, not at the end. Adjacent literals join without a gap, so a wrapped sentence
// needs its space inside the quotes. Edge spaces matter in fragments such as "Selecciona otra ",
// whose feminine form agrees with "ubicación VPN". Braced names are placeholders and stay
// untranslated; "{attempt}" touches the word before it, so its argument must bring its own
// separator. Labels like "Artículos: {count}" read correctly for 1 as well as 5 and need no plural
// forms. The underscore in protected_, auto_ and and_ avoids C++ keywords.
constexpr LanguageData kTexts{
    .code = "es",
    .groupSeparator = ".",
    .pluralCategory = &pluralCategory,
    .testProtocolCount = {.one = "{n} protocolo", .other = "{n} protocolos"},
    .showMoreProtocols = {.one = "Mostrar {n} protocolo más",
                          .other = "Mostrar {n} protocolos más"},
    .texts =
        {
            .chooseVpnLocationToConnect = "Elige una ubicación para conectarte.",
            .couldNotUpdateLaunchAtStartup = "No se pudo actualizar el inicio automático.",
            .settingNotSaved = "No se pudo guardar ese ajuste, así que conserva su valor guardado. "
                               "Comprueba que el disco tenga espacio libre.",
            .settingsWereReset =
                "No se pudieron leer tus ajustes guardados, así que CorvaneVPN los restableció a "
                "sus valores predeterminados. Se conservó el archivo de ajustes anterior.",
            .settingsCannotBeSaved = "CorvaneVPN no puede guardar los ajustes: hay una carpeta "
                                     "donde debería estar su archivo de ajustes.",
            .noLocationIsAvailableYet = "Todavía no hay ninguna ubicación disponible.",
            .runANewTestOnThis = "Haz una prueba nueva en esta red para usar su resultado en Auto.",
            .theRecentLocationIsNoLonger =
                "La ubicación reciente ya no está disponible. Elige una ubicación.",
            .theRecentProtocolIsNoLonger =
                "El protocolo reciente ya no está disponible para este servidor.",
            .theRecentServerIsNoLonger =
                "El servidor reciente ya no está disponible. Elige una ubicación.",
            .thisProtocolIsUnavailableForThis =
                "Este protocolo no está disponible para esta ubicación.",
            .chooseAnother = "Elegir otro",
            .guestProtocolUnavailable =
                "Este protocolo no está disponible para el acceso de invitado.",
            .protocolUnavailable = "Protocolo no disponible",
            .thisProtocolIsNotAvailableFor = "Este protocolo no está disponible para esta "
                                             "ubicación. ¿Usar el protocolo Auto en su lugar?",
            .useAuto = "Usar Auto",
            .checkingLabel = "Comprobando",
            .couldNotLoadServers = "No se pudieron cargar los servidores",
            .loadingLocations = "Preparando tu lista de servidores…",
            .noLocationsAvailable = "No hay ubicaciones disponibles",
            .serverNoConfig = "Sin configuración",
            .serverNoPing = "Sin ping",
            .serverReady = "Listo",
            .ads = "Anuncios",
            .backendPolicy = "Política del servidor",
            .fam = "Fam.",
            .localPolicy = "Política local",
            .mal = "Malw.",
            .normalDns = "DNS normal",
            .track = "Rastr.",
            .backendProtocolsAreNotLoadedYet = "Los protocolos del servidor aún no se han cargado.",
            .cancelTest = "Cancelar prueba",
            .changingTheProtocolReconnectsAnActive =
                "Cambiar el protocolo reconecta una VPN activa.",
            .couldNotConnect = "No se pudo conectar",
            .downloadFailed = "Comprobación fallida",
            .downloadIncomplete = "Comprobación incompleta",
            .downloadTimedOut = "Tiempo de comprobación agotado",
            .downloadUnavailable = "Comprobación no disponible",
            .keepAppAwake = "Mantén CorvaneVPN abierta y tu ordenador activo.",
            .keepAppOpen = "Mantén CorvaneVPN abierta hasta que termine la prueba.",
            .notAvailable = "No disponible",
            .notTested = "Sin probar",
            .otherProtocols = "Otros protocolos",
            .protocolTestCheckingAccount = "Verificando tu cuenta…",
            .protocolTestSlowAfterPause = "Respuesta lenta tras una pausa",
            .protocolTestTransferPauses = "Pausas en la transferencia",
            .removeFromAuto = "Quitar de Auto",
            .saveForAutoMode = "Guardar para el modo Auto",
            .setupFailed = "Error de configuración",
            .stoppingTest = "Deteniendo la prueba…",
            .testPassed = "Superada",
            .trafficUnverified = "Tráfico sin verificar",
            .unstable = "Inestable",
            .useInAuto = "Usar en Auto",
            .keepAppOpenToStartTest = "Mantén CorvaneVPN abierta para iniciar la prueba.",
            .noProtocolPassedThisTest = "Ningún protocolo superó esta prueba.",
            .previousVpnDisconnectUnconfirmed =
                "No se pudo confirmar que la VPN anterior se desconectara.",
            .protocolTestAccountUnavailable =
                "No se pudo verificar tu cuenta para esta prueba. Inténtalo de nuevo.",
            .protocolTestCouldNotFinish = "No se pudo completar la prueba de protocolos.",
            .protocolTestDisconnectUnconfirmed = "No se pudo confirmar que la VPN se desconectara. "
                                                 "Desconéctala antes de volver a intentarlo.",
            .protocolTestDownloadInconclusive =
                "La comprobación de la conexión no pudo terminar. Inténtalo de nuevo más tarde.",
            .protocolTestInBackground =
                "La prueba se detuvo cuando CorvaneVPN pasó a segundo plano.",
            .protocolTestNetworkChanged =
                "Tu red ha cambiado. Inicia una prueba nueva para esta red.",
            .protocolTestSaveFailed =
                "No se pudieron guardar estos resultados en este dispositivo.",
            .protocolTestSetupFailed = "El servicio VPN no pudo preparar las conexiones de prueba.",
            .protocolTestVpnPermissionUnconfirmed = "No se pudo confirmar el permiso de VPN.",
            .protocolTestWaitForVpn =
                "Espera a que la VPN termine de conectarse antes de probar protocolos.",
            .reconnectingVpn = "Reconectando la VPN…",
            .testCancelled = "Prueba cancelada.",
            .testInterrupted = "La prueba se interrumpió. Puedes volver a intentarlo.",
            .testTunnelStopUnconfirmed =
                "No se pudo confirmar que el túnel de prueba se detuviera.",
            .vpnConnected = "VPN conectada",
            .vpnDidNotReconnect = "La VPN no se reconectó",
            .vpnPermissionDenied = "No se concedió el permiso de VPN.",
            .cancelTheProtocolTestBeforeQuitting =
                "Cancela la prueba de protocolos antes de salir de CorvaneVPN.",
            .couldNotConfirmTheVpnDisconnected =
                "No se pudo confirmar que la VPN se desconectara. CorvaneVPN sigue abierta.",
            .disconnectAndQuit = "Desconectar y salir",
            .keepCorvanevpnOpen = "Mantener CorvaneVPN abierta",
            .quitCorvanevpn = "¿Salir de CorvaneVPN?",
            .quittingWillDisconnectYourVpn = "Al salir se desconectará tu VPN.",
            .accountDeletedCorvanevpnIsBackIn =
                "Cuenta eliminada. CorvaneVPN vuelve al modo invitado.",
            .enterPasswordToDelete = "Introduce la contraseña actual de tu cuenta para eliminarla.",
            .localAppDataClearedCorvanevpnIs =
                "Datos locales de la app borrados. CorvaneVPN vuelve a un modo invitado nuevo.",
            .reportSentSupportCanContactYou =
                "Informe enviado. El equipo de soporte puede contactarte por correo electrónico.",
            .yourAccountSessionExpiredCorvanevpnIs =
                "La sesión de tu cuenta ha caducado. CorvaneVPN vuelve al modo invitado.",
            .blockTrafficIfVpnDrops = "Bloquear el tráfico si la VPN se cae.",
            .enabled = "Activado",
            .corvaneCharacter = "Personaje de Corvane",
            .dashboard = "Panel",
            .help = "Ayuda",
            .actionNeeded = "ACCIÓN NECESARIA",
            .connecting = "CONECTANDO",
            .connectingNow = "Conectando…",
            .locations = "Ubicaciones",
            .protected_ = "PROTEGIDO",
            .reconnecting = "RECONECTANDO",
            .reconnectingTapCancel = "Reconectando · toca para cancelar",
            .resolveConnectionError = "Resuelve el último error de conexión",
            .tapConnect = "Toca para conectar",
            .tapDisconnect = "Toca para desconectar",
            .unprotected = "SIN PROTECCIÓN",
            .checking = "Comprobando...",
            .chooseALocation = "Elige una ubicación",
            .dnsProtection = "Protección DNS",
            .ipExposed = "Expuesta",
            .ipProtected = "Protegida",
            .publicIp = "IP pública",
            .reconnectingNow = "Reconectando…",
            .rotatingIp = "IP rotativa",
            .selected = "Seleccionado",
            .session = "Sesión",
            .sessionTime = "Tiempo de sesión",
            .starting = "Iniciando…",
            .vpnIp = "IP de VPN",
            .chooseAnExactServer = "Elegir un servidor concreto",
            .hideExactServers = "Ocultar servidores concretos",
            .letCorvaneChooseTheFastestLocation = "Deja que Corvane elija la ubicación más rápida",
            .recent = "Recientes",
            .searchLocation = "Buscar ubicación",
            .availableProtocols = "Protocolos disponibles",
            .chooseAProtocol = "Elige un protocolo",
            .close = "Cerrar",
            .connectionCheck = "Comprobación de conexión",
            .connectionSettings = "Ajustes de conexión",
            .letCorvaneChooseTheBestOption = "Deja que Corvane elija la mejor opción",
            .protocolFastest = "Más rápido",
            .protocolRecommended = "Recomendado",
            .protocolTest = "Prueba de protocolos",
            .showFewerProtocols = "Mostrar menos protocolos",
            .usesThisTestResult = "Usa el resultado de esta prueba",
            .checkingConnectionQuality = "Comprobando la calidad de la conexión…",
            .checkingConnectionStability = "Comprobando la estabilidad de la conexión…",
            .checkingVpnTraffic = "Comprobando el tráfico de la VPN…",
            .closingTestConnection = "Cerrando esta conexión de prueba…",
            .connectingVerifyingVpn = "Conectando y verificando la VPN…",
            .findYourBestProtocol = "Encuentra tu mejor protocolo",
            .finishingTest = "Terminando la prueba…",
            .noProtocolPassed = "Ningún protocolo superó la prueba",
            .preparingNextProtocol = "Preparando el siguiente protocolo…",
            .preparingVpn = "Preparando la VPN…",
            .protocolTestReturnAfterVpnPermission =
                "Permite el acceso VPN y vuelve a CorvaneVPN para continuar la prueba.",
            .protocolTestWaitingForVpnPermission = "Esperando el permiso de VPN…",
            .savedProtocolTest = "Resultado de prueba guardado",
            .stoppingTestLabel = "Deteniendo la prueba…",
            .testedOnThisNetwork = "Probado en esta red",
            .testProtocols = "Probar protocolos",
            .checkThatThisDeviceStillHas =
                "Comprueba que este dispositivo sigue teniendo acceso a internet.",
            .connectionRequestTimeout = "La solicitud de conexión ha caducado. Inténtalo de nuevo.",
            .contactSupport = "contacta con soporte",
            .corvanevpnCouldNotReachTheServer =
                "CorvaneVPN no pudo llegar al servidor en esta red.",
            .couldNotReachVpnService =
                "No se pudo contactar con el servicio VPN. Inténtalo de nuevo.",
            .ifItStillFails = "Si sigue fallando, ",
            .noInternetConnection = "Sin conexión a internet",
            .previousTunnelDidNotStop =
                "No se pudo confirmar que el túnel VPN anterior se detuviera.",
            .selectADifferent = "Selecciona otra ",
            .thenTapTryAgain = "Después toca Reintentar.",
            .thisDeviceHasNoWiFi =
                "Este dispositivo no tiene Wi-Fi ni datos móviles en este momento, así que "
                "CorvaneVPN no tiene a través de qué conectarse.",
            .tunnelStoppedEarly = "El túnel VPN nativo se detuvo antes de informar de la conexión.",
            .turnOffAirplaneModeOrJoin = "Desactiva el modo avión o conéctate a una red Wi-Fi.",
            .unableToConnect = "No se puede conectar",
            .vpnConnectionFailed = "La conexión VPN falló.",
            .vpnConnectionTimedOut = "Se agotó el tiempo de la conexión VPN.",
            .vpnInternetUnverified = "El túnel se inició, pero CorvaneVPN no pudo verificar el "
                                     "acceso a internet a través de la VPN.",
            .vpnLocation = "ubicación VPN",
            .allLocations = "Todas",
            .auto_ = "Auto",
            .cancel = "Cancelar",
            .killSwitch = "Kill switch",
            .protocol = "Protocolo",
            .security = "Seguridad",
            .settings = "Ajustes",
            .speedTest = "Test de velocidad",
            .startTest = "Iniciar prueba",
            .testAgain = "Repetir prueba",
            .testingNow = "Probando…",
            .tryAgain = "Reintentar",
            .waiting = "En espera",
            .accessUnavailableLabel = "Acceso no disponible",
            .account = "Cuenta",
            .accountActiveLabel = "Cuenta activa",
            .checkingAccess = "Comprobando el acceso",
            .createAccount = "Crear cuenta",
            .deleteAccount = "Eliminar cuenta",
            .freeVpnAccessWorksWithoutAn = "El acceso VPN gratuito funciona sin cuenta.",
            .guestMode = "Modo invitado",
            .guestModeStaysAvailableSignIn =
                "El modo invitado sigue disponible. Inicia sesión solo cuando necesites "
                "sincronización, soporte o vincular un acceso de pago.",
            .manageYourAccountAppearanceAndConnection =
                "Gestiona tu cuenta, la apariencia y las preferencias de conexión.",
            .signedIn = "Sesión iniciada",
            .signIn = "Iniciar sesión",
            .signOut = "Cerrar sesión",
            .appearance = "Apariencia",
            .appLanguage = "Idioma de la app",
            .autoFollowsYourSystemSetting = "Auto sigue el ajuste de tu sistema.",
            .chooseYourTheme = "Elige tu tema.",
            .dark = "Oscuro",
            .language = "Idioma",
            .light = "Claro",
            .systemLanguage = "Predeterminado del sistema",
            .theme = "Tema",
            .active = "Activa",
            .appliedProtections = "Protecciones aplicadas",
            .blockAllTrafficIfTheVpn = "Bloquea todo el tráfico si la VPN se cae.",
            .connectionSafetyAndDnsThreatProtection =
                "Ajustes de seguridad de la conexión y protección DNS contra amenazas.",
            .coreProtections = "Protecciones básicas",
            .hardenYourConnectionAndStopLeaks =
                "Refuerza tu conexión y detén las fugas antes de que ocurran.",
            .protectionStatus = "Estado de la protección",
            .adBlocker = "Bloqueador de anuncios",
            .blockKnownMaliciousDomains = "Bloquea dominios maliciosos conocidos.",
            .dnsLeakProtection = "Protección contra fugas de DNS",
            .familyFilter = "Filtro familiar",
            .filterAdsAtTheDnsLayer = "Filtra los anuncios en la capa DNS.",
            .filterAdultAndFamilyUnsafeDomains =
                "Filtra dominios para adultos y no aptos para familias.",
            .forceDnsThroughTheVpnTunnel = "Fuerza el DNS a través del túnel VPN.",
            .malwareShield = "Escudo antimalware",
            .stopThirdPartyTrackersAcrossThe = "Detén los rastreadores de terceros en toda la web.",
            .threatProtection = "Protección contra amenazas",
            .trackerBlocker = "Bloqueador de rastreadores",
            .alertMeOnConnectDisconnectAnd =
                "Avisarme al conectar, al desconectar y ante amenazas.",
            .automatic = "Automático",
            .chooseARegionToHelpAuto =
                "Elige una región para ayudar a Auto a seleccionar un método de conexión adecuado. "
                "Esto no cambia tu ubicación VPN.",
            .chooseDestinationsToSendOutsideThe = "Elige destinos que se envían fuera de la VPN.",
            .connection = "Conexión",
            .connectionCompatibility = "Compatibilidad de conexión",
            .defaultBehaviorForNewSessions = "Comportamiento predeterminado para nuevas sesiones.",
            .helpsAutoChooseAConnectionMethod =
                "Ayuda a Auto a elegir un método de conexión según las condiciones de la red "
                "local. No cambia tu ubicación VPN.",
            .launchAtStartup = "Abrir al iniciar",
            .openCorvanevpnWhenYourDeviceBoots = "Abre CorvaneVPN cuando se inicia tu dispositivo.",
            .preferredProtocolWhenALocationHas =
                "Protocolo preferido cuando una ubicación ofrece varios.",
            .shareAnonymousDiagnosticsToImproveThe =
                "Comparte diagnósticos anónimos para mejorar la app.",
            .showNotifications = "Mostrar notificaciones",
            .splitTunneling = "Túnel dividido",
            .stableConnection = "Conexión estable",
            .telemetry = "Telemetría",
            .useTheCurrentNetworkConditions = "Usar las condiciones actuales de la red",
            .verifyInternetAccessThroughTheVpn = "Verifica el acceso a internet a través de la VPN "
                                                 "después de que el túnel se conecte.",
            .about = "Acerca de",
            .appVersion = "Versión de la app",
            .corvanevpnAppInformation = "Información de la app CorvaneVPN.",
            .installedVersionAndBuildNumber = "Versión instalada y número de compilación.",
            .loading = "Cargando...",
            .unavailable = "No disponible",
            .currentPassword = "Contraseña actual",
            .deleteAccountUi = "¿Eliminar la cuenta?",
            .deleting = "Eliminando...",
            .enterCurrentPassword = "Introduce tu contraseña actual.",
            .reasonOptional = "Motivo (opcional)",
            .thisPermanentlyDeletesYourCorvanevpnAccount =
                "Esto elimina de forma permanente tu cuenta de CorvaneVPN, revoca el acceso de la "
                "app y devuelve esta instalación a un modo invitado nuevo.",
            .clear = "Borrar",
            .clearing = "Borrando...",
            .clearLocalAppData = "Borrar los datos locales de la app",
            .clearLocalAppDataUi = "¿Borrar los datos locales de la app?",
            .clearLocalData = "Borrar datos locales",
            .deletesKeychainTokensGuestIdentitySettings =
                "Elimina los tokens del llavero, la identidad de invitado, los ajustes, el "
                "catálogo en caché, los perfiles importados y las claves generadas en este "
                "dispositivo.",
            .hiddenReset = "Restablecimiento oculto",
            .hiddenResetToolsUnlocked = "Herramientas de restablecimiento ocultas desbloqueadas.",
            .localAppDataClearedFreshGuest =
                "Datos locales de la app borrados. Se está iniciando un modo invitado nuevo.",
            .localDevelopmentToolForClearingPersistent =
                "Herramienta de desarrollo local para borrar el estado persistente de la app.",
            .thisClearsLocalCorvanevpnDataOn =
                "Esto borra los datos locales de CorvaneVPN solo en este dispositivo: tokens del "
                "llavero, identidad de invitado, sesión de la cuenta registrada, ajustes, catálogo "
                "en caché, perfiles importados, claves generadas y datos locales de ayuda y caché. "
                "No se eliminan los datos de la cuenta ni de la suscripción en el servidor.",
            .addDestination = "Añadir destino",
            .allTrafficToTheseIpsBypasses = "Todo el tráfico hacia estas IP evita la VPN, incluido "
                                            "el de otros sitios que usen la misma IP.",
            .androidSBlockConnectionsWithoutVpn =
                "El ajuste de Android «Bloquear conexiones sin VPN» tiene prioridad.",
            .editSplitDestination = "Editar destino",
            .enterSplitDestination =
                "Introduce una dirección IPv4, un rango CIDR o un nombre de host.",
            .hostnameLookupFailed = "No se pudo resolver este nombre de host. Comprueba tu "
                                    "conexión e inténtalo de nuevo.",
            .ipv4CidrOrHostname = "IPv4, CIDR o nombre de host",
            .label19202024Or = "192.0.2.0/24 o example.com",
            .listedDestinationsUseYourRegularInternet =
                "Los destinos de la lista usan tu conexión a internet habitual después de "
                "reconectar.",
            .noIpv4ForHostname = "No se encontró ninguna dirección IPv4 para este nombre de host.",
            .noSavedSplitDestinations = "Todavía no hay destinos.",
            .reviewDestination = "Revisar destino",
            .save = "Guardar",
            .savedSplitDestinations = "Destinos guardados",
            .splitDestinationAlreadyAdded = "Este destino ya está en la lista.",
            .splitDestinationListFull = "La lista de destinos está llena.",
            .splitSaveTryAgain = "No se pudo guardar la lista de destinos. Inténtalo de nuevo.",
            .updateSplitDestination = "Actualizar destino",
            .yourSavedExclusionsArePausedWhile =
                "Tus exclusiones guardadas se pausan mientras el kill switch está activado.",
            .adsUi = "anuncios",
            .family = "familia",
            .leak = "fuga",
            .malware = "software malicioso",
            .tracker = "rastreador",
            .articlesUi = "Artículos",
            .couldNotOpenLiveChatPlease =
                "No se pudo abrir el chat en directo. Usa Informar de un problema.",
            .fetchingTheLatestMobileHelpCenter =
                "Obteniendo el contenido más reciente del centro de ayuda.",
            .findAnswersConnectionFixesAndSupport =
                "Encuentra respuestas, soluciones de conexión y opciones de soporte.",
            .helpArticle = "Artículo de ayuda",
            .helpCenter = "Centro de ayuda",
            .howCanWeHelp = "¿Cómo podemos ayudarte?",
            .loadingHelpArticles = "Cargando artículos de ayuda",
            .noMatchingArticlesYouCanReport = "No hay artículos que coincidan. Puedes informar del "
                                              "problema e incluir los registros.",
            .relatedArticles = "Artículos relacionados",
            .report = "Informar",
            .reportIssue = "Informar de un problema",
            .retry = "Reintentar",
            .searchConnectionBillingDns = "Busca conexión, facturación, DNS...",
            .legal = "Legal",
            .openLabel = "Abrir",
            .privacyPolicy = "Política de privacidad",
            .termsOfUseEula = "Condiciones de uso (EULA)",
            .whatCorvaneCollectsAndWhatIt = "Qué recopila Corvane y qué no registra nunca.",
            .appLabel = "Aplicación",
            .billing = "Facturación",
            .description = "Descripción",
            .issueCategory = "Categoría",
            .issueMinimumDescription = "Describe el problema con al menos 10 caracteres.",
            .issueSeverity = "Gravedad",
            .otherLabel = "Otro",
            .purchase = "Compra",
            .recentClientDiagnosticsAreSanitizedAnd =
                "Los diagnósticos recientes del cliente se depuran y se adjuntan automáticamente "
                "para que el soporte pueda resolver el problema más rápido.",
            .replyEmail = "Correo de respuesta",
            .sendDiagnosticsToCorvaneSupport = "Envía diagnósticos al soporte de Corvane.",
            .sending = "Enviando...",
            .sendReport = "Enviar informe",
            .severityHigh = "Alta",
            .severityLow = "Baja",
            .severityNormal = "Normal",
            .subject = "Asunto",
            .tellUsWhatHappenedWhatProtocol =
                "Cuéntanos qué pasó, qué protocolo o servidor usaste y qué esperabas.",
            .validReplyEmail = "Introduce un correo de respuesta válido.",
            .weAttachRecentClientDiagnosticsAfter =
                "Adjuntamos los diagnósticos recientes del cliente tras eliminar claves privadas, "
                "tokens, contraseñas y datos de pago.",
            .wireguardConnectedButNoInternet = "WireGuard conectado pero sin internet",
            .aboutThisTest = "Acerca de esta prueba",
            .checkTheThroughputOfYourVpn = "Comprueba el rendimiento de tu conexión VPN.",
            .connectVpnFirstForVpnSpeed = "Conecta la VPN primero para medir su velocidad",
            .download = "Descarga",
            .failed = "Error",
            .jitter = "Fluctuación",
            .measuringLatency = "Midiendo la latencia…",
            .networkSpeedTest = "Test de velocidad de la red",
            .ping = "Ping",
            .readyToTest = "Listo para la prueba",
            .speedTestFailed = "El test de velocidad falló. Comprueba tu conexión a internet e "
                               "inténtalo de nuevo.",
            .stopped = "Detenido",
            .stopTest = "Detener prueba",
            .testComplete = "Prueba completada",
            .testFailed = "Prueba fallida",
            .testingActiveVpnRoute = "Probando la ruta VPN activa",
            .testingDownload = "Probando la descarga…",
            .testingUpload = "Probando la subida…",
            .testStopped = "Prueba detenida",
            .upload = "Subida",
            .alreadyHaveAnAccount = "¿Ya tienes una cuenta? ",
            .and_ = " y la ",
            .continueAsGuest = "Continuar como invitado",
            .createOne = "Crea una",
            .createYourAccount = "Crea tu cuenta",
            .donTHaveAnAccount = "¿No tienes una cuenta? ",
            .email = "Correo electrónico",
            .forgot = "¿La olvidaste?",
            .fullName = "Nombre completo",
            .iAgreeToThe = "Acepto los ",
            .vemrikOsso = "Lucía Serrano",
            .keepMeSignedIn = "Mantener la sesión iniciada",
            .password = "Contraseña",
            .passwordFair = "Aceptable",
            .passwordGood = "Buena",
            .passwordStrong = "Fuerte",
            .passwordTooWeak = "Demasiado débil",
            .passwordWeak = "Débil",
            .requiredFieldsMissing = "Completa todos los campos obligatorios.",
            .signInToContinueToCorvanevpn = "Inicia sesión para continuar en CorvaneVPN.",
            .startProtectingYourConnectionInUnder =
                "Empieza a proteger tu conexión en menos de un minuto.",
            .terms = "Términos",
            .welcomeBack = "Hola de nuevo",
            .worksOnAllDevices = "Funciona en todos los dispositivos",
            .allFourPermissionsAreEnabledYou =
                "Los cuatro permisos están activados. Ya puedes usar todos los protocolos.",
            .availableAfterThePreviousPermission = "Disponible después del permiso anterior",
            .closePreview = "Cerrar vista previa",
            .completeTheFourMacosPermissionsBelow =
                "Completa los cuatro permisos de macOS de abajo",
            .continueToCorvanevpn = "Continuar a CorvaneVPN",
            .couldNotOpenTheSetupGuide = "No se pudo abrir la guía de configuración.",
            .enableVpnPermissions = "Activar permisos de VPN",
            .finishLater = "Terminar más tarde",
            .nothingOpensUntilYouClickEnable = "No se abre nada hasta que hagas clic en Activar.",
            .onlyThePermissionYouChooseIs = "Solo se solicita el permiso que elijas. CorvaneVPN "
                                            "nunca inicia el siguiente automáticamente.",
            .openSystemSettingsAgain = "Abrir de nuevo Ajustes del Sistema",
            .permissionCouldNotBeEnabled = "No se pudo activar el permiso",
            .setupGuide = "Guía de configuración",
            .vpnSetupIsComplete = "La configuración de la VPN está completa",
            .waitingForYouInSystemSettings = "Esperándote en Ajustes del Sistema",
            .yourNextAction = "Tu siguiente paso",
        },
    .templates =
        {
            .articles = "Artículos: {count}",
            .autoSelected = "Auto ha seleccionado {location}.",
            .bestProtocolInTest = "El mejor en esta prueba · {protocol}",
            .blockingDnsTargets = "Bloqueando {targets}",
            .clickEnableBelowMacosWillShow = "Haz clic en «Activar {permission}» abajo. macOS "
                                             "mostrará un cuadro de diálogo de permiso estándar.",
            .connectedUsing = "Conectado mediante {protocol}.",
            .connectedVia = "Conectado mediante {protocol}",
            .connectingVia = "Conectando mediante {protocol}…",
            .couldNotApplyTheKillSwitch = "No se pudo aplicar el kill switch. {error}",
            .couldNotLoadHelpArticlesRight =
                "No se pudieron cargar los artículos de ayuda en este momento.\n{error}",
            .couldNotOpenOpenItIn = "No se pudo abrir {url}. Ábrelo en tu navegador.",
            .elapsed = "Transcurrido {duration}",
            .enable = "Activar {permission}",
            .fastestRightNow = "El más rápido ahora: {location}",
            .finishInSystemSettings = "Termina {permission} en Ajustes del Sistema",
            .inTheMacosDialogChooseOpen =
                "En el cuadro de diálogo de macOS, elige «Abrir Ajustes del Sistema», activa "
                "«{settingName}» y vuelve a CorvaneVPN. La siguiente solicitud queda en pausa.",
            .inconclusiveProtocols = "No concluyente · probados: {tested}",
            .isEnabled = "{feature} está activado",
            .locationsUi = "Ubicaciones: {count}",
            .mbps = "{value} Mbps",
            .moreTapsToUnlockResetTools =
                "Toques restantes para desbloquear las herramientas de restablecimiento: {count}.",
            .ms = "{value} ms",
            .mvpTestTargetResultsMeasureThe =
                "Destino de prueba MVP: Cloudflare Edge. Los resultados miden la ruta de red "
                "actual, así que conecta la VPN primero para medir su rendimiento. Más adelante, "
                "esta misma prueba podrá apuntar a nodos de velocidad regionales propios de "
                "Corvane.",
            .policyDnsTheseControlsReduceLeaks =
                "Política: {policy}. DNS: {dns}. Estos controles reducen las fugas, bloquean el "
                "tráfico DNS de riesgo y mantienen CorvaneVPN activa en redes no fiables.",
            .protocolSwitchFailed = "No se pudo cambiar a {protocol}. {detail}",
            .protocolTestConfirmation = "Vamos a probar {protocols}. Esto puede tardar varios "
                                        "minutos e interrumpir temporalmente tu VPN. {hint}",
            .protocolTestDurationSummary = "{protocols} · Unos minutos",
            .protocolTestProgress = "{tested} de {total} protocolos probados",
            .protocolTestRank = "Puesto en la prueba de protocolos: {rank}",
            .protocolTestTotals = "{tested} de {total} probados · {passed} superados",
            .protocolUnavailableReason =
                "Este protocolo no está disponible en este momento. Motivo: {reason}",
            .reconnectingVia = "Reconectando mediante {protocol} · toca para cancelar",
            .remove = "Quitar {item}",
            .reportSentSupportCanContactYouUi =
                "Informe enviado. El equipo de soporte puede contactarte por correo electrónico. "
                "ID: {reportId}",
            .testOn = "Prueba en {location}",
            .useProtocol = "Usar {protocol}",
            .verifyingInternet = "Verificando internet{attempt}",
            .verifyingInternetVia = "Verificando internet mediante {protocol}{attempt}",
        },
};

}  // namespace

// The base stores a reference to the table, not a copy, which is sound because kTexts has static
// storage duration and outlives each object made here. Objects of this class therefore share one
// table, and creating another duplicates no text. As a constexpr object the table is initialised
// at compile time, so construction does not depend on the order in which other static objects are
// set up. A table built as a local variable here would leave the base with a dangling reference as
// soon as the constructor returned.
AppLocalizationsEs::AppLocalizationsEs() : AppLocalizations(kTexts) {}

}  // namespace corvane::l10n
