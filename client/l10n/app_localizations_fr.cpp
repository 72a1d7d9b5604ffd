/*
 * Supplies the French wording of the app as one compile-time table and hands it to the shared
 * AppLocalizations base through the AppLocalizationsFr constructor. The table holds fixed texts,
 * templates with placeholders in braces, two count phrases, the digit group separator and a
 * pointer to the French plural rule. Nothing here formats a string: the rule only turns a count
 * into a category, and the placeholders are still unfilled in the table. Everything except the
 * constructor sits in an unnamed namespace, so the table and the rule leave this file only by way
 * of the base class. There is no mutable state.
 */
#include "client/l10n/app_localizations.h"

namespace corvane::l10n {
namespace {

// Zero and one share the singular; the millions take CLDR's "many", which the texts
// lack.
PluralCategory pluralCategory(std::uint64_t count) {
  // This test has to come before the modulo test: 0 % 1000000 is also 0, so with the two swapped a
  // count of zero would come out as many instead of one. The count is unsigned, so the comparison
  // matches exactly 0 and 1 and needs no guard against negative values. Both then select the
  // singular wording, as in "0 protocole" and "1 protocole".
  if (count <= 1) return PluralCategory::one;
  // Only exact multiples of a million get here as many: 1000000 and 2000000 leave remainder 0,
  // while 1500000 leaves 500000 and falls through to other. The count phrases in the table set
  // just one and other, so for this category the many member holds its default value, and code
  // that picks a phrase by category has to allow for that.
  if (count % 1000000 == 0) return PluralCategory::many;
  // Takes each remaining count, from 2 up to 999999 and the values between whole millions, such as
  // 1000001. For a count of 5 the phrase is the plural "{n} protocoles".
  return PluralCategory::other;
}

// Designated initialisers must follow the declaration order of the members, and one left out
// silently takes its default, as many does in both count phrases. Names in braces are lookup keys,
// so translate around them and keep their spelling. Some texts are sentence fragments whose outer
// spaces matter, such as "Sélectionnez un autre " or " et la ". {attempt} follows its text without
// a space, so its value must bring its own. The escapes are no-break spaces that keep punctuation
// on the same line as its word. The group separator takes several bytes in UTF-8, so it can't be
// handled as a single char.
constexpr LanguageData kTexts{
    .code = "fr",
    .groupSeparator = "\u202f",
    .pluralCategory = &pluralCategory,
    .testProtocolCount = {.one = "{n} protocole", .other = "{n} protocoles"},
    .showMoreProtocols = {.one = "Afficher {n} protocole de plus",
                          .other = "Afficher {n} protocoles de plus"},
    .texts =
        {
            .chooseVpnLocationToConnect = "Choisissez un emplacement pour vous connecter.",
            .couldNotUpdateLaunchAtStartup = "Impossible de modifier le lancement au démarrage.",
            .settingNotSaved = "Impossible d’enregistrer ce réglage : il garde sa valeur "
                               "enregistrée. Vérifiez qu’il reste de l’espace sur le disque.",
            .settingsWereReset =
                "Vos réglages enregistrés n’ont pas pu être lus : CorvaneVPN les a remis à leurs "
                "valeurs par défaut. L’ancien fichier de réglages a été conservé.",
            .settingsCannotBeSaved = "CorvaneVPN ne peut pas enregistrer les réglages : un dossier "
                                     "occupe la place de son fichier de réglages.",
            .noLocationIsAvailableYet = "Aucun emplacement n’est encore disponible.",
            .runANewTestOnThis =
                "Lancez un nouveau test sur ce réseau pour utiliser son résultat en mode Auto.",
            .theRecentLocationIsNoLonger =
                "L’emplacement récent n’est plus disponible. Choisissez un emplacement.",
            .theRecentProtocolIsNoLonger =
                "Le protocole récent n’est plus disponible pour ce serveur.",
            .theRecentServerIsNoLonger =
                "Le serveur récent n’est plus disponible. Choisissez un emplacement.",
            .thisProtocolIsUnavailableForThis =
                "Ce protocole n’est pas disponible pour cet emplacement.",
            .chooseAnother = "En choisir un autre",
            .guestProtocolUnavailable = "Ce protocole n’est pas disponible en accès invité.",
            .protocolUnavailable = "Protocole indisponible",
            .thisProtocolIsNotAvailableFor =
                "Ce protocole n’est pas disponible pour cet emplacement. Utiliser plutôt le "
                "protocole Auto\u202f?",
            .useAuto = "Utiliser Auto",
            .checkingLabel = "Vérification",
            .couldNotLoadServers = "Impossible de charger les serveurs",
            .loadingLocations = "Préparation de votre liste de serveurs…",
            .noLocationsAvailable = "Aucun emplacement disponible",
            .serverNoConfig = "Aucune configuration",
            .serverNoPing = "Pas de ping",
            .serverReady = "Prêt",
            .ads = "Pubs",
            .backendPolicy = "Politique du serveur",
            .fam = "Fam.",
            .localPolicy = "Politique locale",
            .mal = "Malv.",
            .normalDns = "DNS normal",
            .track = "Pistage",
            .backendProtocolsAreNotLoadedYet =
                "Les protocoles du serveur ne sont pas encore chargés.",
            .cancelTest = "Annuler le test",
            .changingTheProtocolReconnectsAnActive =
                "Changer de protocole reconnecte un VPN actif.",
            .couldNotConnect = "Connexion impossible",
            .downloadFailed = "Vérification échouée",
            .downloadIncomplete = "Vérification incomplète",
            .downloadTimedOut = "Délai de vérification dépassé",
            .downloadUnavailable = "Vérification indisponible",
            .keepAppAwake = "Gardez CorvaneVPN ouvert et votre ordinateur allumé.",
            .keepAppOpen = "Gardez CorvaneVPN ouvert jusqu’à la fin du test.",
            .notAvailable = "Non disponible",
            .notTested = "Non testé",
            .otherProtocols = "Autres protocoles",
            .protocolTestCheckingAccount = "Vérification de votre compte…",
            .protocolTestSlowAfterPause = "Réponse lente après une pause",
            .protocolTestTransferPauses = "Pauses pendant le transfert",
            .removeFromAuto = "Retirer du mode Auto",
            .saveForAutoMode = "Enregistrer pour le mode Auto",
            .setupFailed = "Échec de la configuration",
            .stoppingTest = "Arrêt du test…",
            .testPassed = "Réussi",
            .trafficUnverified = "Trafic non vérifié",
            .unstable = "Instable",
            .useInAuto = "Utiliser en mode Auto",
            .keepAppOpenToStartTest = "Gardez CorvaneVPN ouvert pour lancer le test.",
            .noProtocolPassedThisTest = "Aucun protocole n’a réussi ce test.",
            .previousVpnDisconnectUnconfirmed =
                "Impossible de confirmer la déconnexion du VPN précédent.",
            .protocolTestAccountUnavailable =
                "Impossible de vérifier votre compte pour ce test. Réessayez.",
            .protocolTestCouldNotFinish = "Le test des protocoles n’a pas pu aboutir.",
            .protocolTestDisconnectUnconfirmed = "Impossible de confirmer la déconnexion du VPN. "
                                                 "Déconnectez-vous avant de réessayer.",
            .protocolTestDownloadInconclusive =
                "La vérification de la connexion n’a pas pu aboutir. Réessayez plus tard.",
            .protocolTestInBackground =
                "Le test s’est arrêté quand CorvaneVPN est passé en arrière-plan.",
            .protocolTestNetworkChanged =
                "Votre réseau a changé. Lancez un nouveau test pour ce réseau.",
            .protocolTestSaveFailed =
                "Ces résultats n’ont pas pu être enregistrés sur cet appareil.",
            .protocolTestSetupFailed = "Le service VPN n’a pas pu préparer les connexions de test.",
            .protocolTestVpnPermissionUnconfirmed = "Impossible de confirmer l’autorisation VPN.",
            .protocolTestWaitForVpn =
                "Attendez la fin de la connexion du VPN avant de tester les protocoles.",
            .reconnectingVpn = "Reconnexion du VPN…",
            .testCancelled = "Test annulé.",
            .testInterrupted = "Le test a été interrompu. Vous pouvez réessayer.",
            .testTunnelStopUnconfirmed = "Impossible de confirmer l’arrêt du tunnel de test.",
            .vpnConnected = "VPN connecté",
            .vpnDidNotReconnect = "Le VPN ne s’est pas reconnecté",
            .vpnPermissionDenied = "L’autorisation VPN n’a pas été accordée.",
            .cancelTheProtocolTestBeforeQuitting =
                "Annulez le test des protocoles avant de quitter CorvaneVPN.",
            .couldNotConfirmTheVpnDisconnected =
                "Impossible de confirmer la déconnexion du VPN. CorvaneVPN reste ouvert.",
            .disconnectAndQuit = "Se déconnecter et quitter",
            .keepCorvanevpnOpen = "Garder CorvaneVPN ouvert",
            .quitCorvanevpn = "Quitter CorvaneVPN\u202f?",
            .quittingWillDisconnectYourVpn = "Quitter l’application déconnectera votre VPN.",
            .accountDeletedCorvanevpnIsBackIn =
                "Compte supprimé. CorvaneVPN repasse en mode invité.",
            .enterPasswordToDelete =
                "Saisissez le mot de passe actuel de votre compte pour le supprimer.",
            .localAppDataClearedCorvanevpnIs = "Données locales de l’application effacées. "
                                               "CorvaneVPN repart en mode invité vierge.",
            .reportSentSupportCanContactYou =
                "Signalement envoyé. L’assistance peut vous contacter par e-mail.",
            .yourAccountSessionExpiredCorvanevpnIs =
                "La session de votre compte a expiré. CorvaneVPN repasse en mode invité.",
            .blockTrafficIfVpnDrops = "Bloquer le trafic si le VPN se coupe.",
            .enabled = "Activé",
            .corvaneCharacter = "Personnage Corvane",
            .dashboard = "Tableau de bord",
            .help = "Aide",
            .actionNeeded = "ACTION REQUISE",
            .connecting = "CONNEXION",
            .connectingNow = "Connexion…",
            .locations = "Emplacements",
            .protected_ = "PROTÉGÉ",
            .reconnecting = "RECONNEXION",
            .reconnectingTapCancel = "Reconnexion · touchez pour annuler",
            .resolveConnectionError = "Résolvez la dernière erreur de connexion",
            .tapConnect = "Touchez pour vous connecter",
            .tapDisconnect = "Touchez pour vous déconnecter",
            .unprotected = "NON PROTÉGÉ",
            .checking = "Vérification...",
            .chooseALocation = "Choisissez un emplacement",
            .dnsProtection = "Protection DNS",
            .ipExposed = "Exposée",
            .ipProtected = "Protégée",
            .publicIp = "IP publique",
            .reconnectingNow = "Reconnexion…",
            .rotatingIp = "IP tournante",
            .selected = "Sélectionné",
            .session = "Session",
            .sessionTime = "Durée de la session",
            .starting = "Démarrage…",
            .vpnIp = "IP du VPN",
            .chooseAnExactServer = "Choisir un serveur précis",
            .hideExactServers = "Masquer les serveurs précis",
            .letCorvaneChooseTheFastestLocation =
                "Laissez Corvane choisir l’emplacement le plus rapide",
            .recent = "Récents",
            .searchLocation = "Rechercher un emplacement",
            .availableProtocols = "Protocoles disponibles",
            .chooseAProtocol = "Choisissez un protocole",
            .close = "Fermer",
            .connectionCheck = "Vérification de la connexion",
            .connectionSettings = "Paramètres de connexion",
            .letCorvaneChooseTheBestOption = "Laissez Corvane choisir la meilleure option",
            .protocolFastest = "Le plus rapide",
            .protocolRecommended = "Recommandé",
            .protocolTest = "Test des protocoles",
            .showFewerProtocols = "Afficher moins de protocoles",
            .usesThisTestResult = "Utilise ce résultat de test",
            .checkingConnectionQuality = "Vérification de la qualité de la connexion…",
            .checkingConnectionStability = "Vérification de la stabilité de la connexion…",
            .checkingVpnTraffic = "Vérification du trafic VPN…",
            .closingTestConnection = "Fermeture de cette connexion de test…",
            .connectingVerifyingVpn = "Connexion et vérification du VPN…",
            .findYourBestProtocol = "Trouvez votre meilleur protocole",
            .finishingTest = "Fin du test…",
            .noProtocolPassed = "Aucun protocole n’a réussi",
            .preparingNextProtocol = "Préparation du protocole suivant…",
            .preparingVpn = "Préparation du VPN…",
            .protocolTestReturnAfterVpnPermission =
                "Autorisez l’accès VPN, puis revenez dans CorvaneVPN pour poursuivre le test.",
            .protocolTestWaitingForVpnPermission = "En attente de l’autorisation VPN…",
            .savedProtocolTest = "Résultat de test enregistré",
            .stoppingTestLabel = "Arrêt du test en cours…",
            .testedOnThisNetwork = "Testé sur ce réseau",
            .testProtocols = "Tester les protocoles",
            .checkThatThisDeviceStillHas = "Vérifiez que cet appareil a toujours accès à Internet.",
            .connectionRequestTimeout = "La demande de connexion a expiré. Veuillez réessayer.",
            .contactSupport = "contactez l’assistance",
            .corvanevpnCouldNotReachTheServer =
                "CorvaneVPN n’a pas pu joindre le serveur sur ce réseau.",
            .couldNotReachVpnService = "Impossible de joindre le service VPN. Veuillez réessayer.",
            .ifItStillFails = "Si le problème persiste, ",
            .noInternetConnection = "Aucune connexion Internet",
            .previousTunnelDidNotStop = "Impossible de confirmer l’arrêt du tunnel VPN précédent.",
            .selectADifferent = "Sélectionnez un autre ",
            .thenTapTryAgain = "Touchez ensuite Réessayer.",
            .thisDeviceHasNoWiFi = "Cet appareil n’a ni Wi-Fi ni données mobiles pour le "
                                   "moment\u00a0: CorvaneVPN n’a donc aucun moyen de se connecter.",
            .tunnelStoppedEarly =
                "Le tunnel VPN natif s’est arrêté avant de signaler la connexion.",
            .turnOffAirplaneModeOrJoin =
                "Désactivez le mode Avion ou connectez-vous à un réseau Wi-Fi.",
            .unableToConnect = "Connexion impossible",
            .vpnConnectionFailed = "La connexion VPN a échoué.",
            .vpnConnectionTimedOut = "La connexion VPN a expiré.",
            .vpnInternetUnverified = "Le tunnel a démarré, mais CorvaneVPN n’a pas pu vérifier "
                                     "l’accès à Internet via le VPN.",
            .vpnLocation = "emplacement VPN",
            .allLocations = "Tous",
            .auto_ = "Auto",
            .cancel = "Annuler",
            .killSwitch = "Coupe-circuit",
            .protocol = "Protocole",
            .security = "Sécurité",
            .settings = "Paramètres",
            .speedTest = "Test de débit",
            .startTest = "Lancer le test",
            .testAgain = "Relancer le test",
            .testingNow = "Test en cours…",
            .tryAgain = "Réessayer",
            .waiting = "En attente",
            .accessUnavailableLabel = "Accès indisponible",
            .account = "Compte",
            .accountActiveLabel = "Compte actif",
            .checkingAccess = "Vérification de l’accès",
            .createAccount = "Créer un compte",
            .deleteAccount = "Supprimer le compte",
            .freeVpnAccessWorksWithoutAn = "L’accès VPN gratuit fonctionne sans compte.",
            .guestMode = "Mode invité",
            .guestModeStaysAvailableSignIn =
                "Le mode invité reste disponible. Connectez-vous uniquement si vous avez besoin de "
                "la synchronisation, de l’assistance ou d’associer un accès payant.",
            .manageYourAccountAppearanceAndConnection =
                "Gérez votre compte, l’apparence et vos préférences de connexion.",
            .signedIn = "Connecté",
            .signIn = "Se connecter",
            .signOut = "Se déconnecter",
            .appearance = "Apparence",
            .appLanguage = "Langue de l’application",
            .autoFollowsYourSystemSetting = "Auto suit le réglage de votre système.",
            .chooseYourTheme = "Choisissez votre thème.",
            .dark = "Sombre",
            .language = "Langue",
            .light = "Clair",
            .systemLanguage = "Langue du système",
            .theme = "Thème",
            .active = "Actif",
            .appliedProtections = "Protections appliquées",
            .blockAllTrafficIfTheVpn = "Bloque tout le trafic si le VPN se coupe.",
            .connectionSafetyAndDnsThreatProtection =
                "Paramètres de sécurité de la connexion et de protection DNS contre les menaces.",
            .coreProtections = "Protections essentielles",
            .hardenYourConnectionAndStopLeaks =
                "Renforcez votre connexion et bloquez les fuites avant qu’elles ne se produisent.",
            .protectionStatus = "État de la protection",
            .adBlocker = "Bloqueur de publicités",
            .blockKnownMaliciousDomains = "Bloque les domaines malveillants connus.",
            .dnsLeakProtection = "Protection contre les fuites DNS",
            .familyFilter = "Filtre familial",
            .filterAdsAtTheDnsLayer = "Filtre les publicités au niveau DNS.",
            .filterAdultAndFamilyUnsafeDomains =
                "Filtre les domaines pour adultes et inadaptés aux familles.",
            .forceDnsThroughTheVpnTunnel = "Force le DNS à passer par le tunnel VPN.",
            .malwareShield = "Bouclier anti-malware",
            .stopThirdPartyTrackersAcrossThe = "Bloque les traqueurs tiers sur tout le web.",
            .threatProtection = "Protection contre les menaces",
            .trackerBlocker = "Bloqueur de traqueurs",
            .alertMeOnConnectDisconnectAnd =
                "M’avertir à la connexion, à la déconnexion et en cas de menace.",
            .automatic = "Automatique",
            .chooseARegionToHelpAuto =
                "Choisissez une région pour aider Auto à sélectionner une méthode de connexion "
                "adaptée. Cela ne change pas votre emplacement VPN.",
            .chooseDestinationsToSendOutsideThe =
                "Choisissez les destinations à envoyer hors du VPN.",
            .connection = "Connexion",
            .connectionCompatibility = "Compatibilité de connexion",
            .defaultBehaviorForNewSessions = "Comportement par défaut des nouvelles sessions.",
            .helpsAutoChooseAConnectionMethod =
                "Aide Auto à choisir une méthode de connexion adaptée au réseau local. Cela ne "
                "change pas votre emplacement VPN.",
            .launchAtStartup = "Lancer au démarrage",
            .openCorvanevpnWhenYourDeviceBoots = "Ouvre CorvaneVPN au démarrage de votre appareil.",
            .preferredProtocolWhenALocationHas =
                "Protocole préféré lorsqu’un emplacement en propose plusieurs.",
            .shareAnonymousDiagnosticsToImproveThe =
                "Partagez des diagnostics anonymes pour améliorer l’application.",
            .showNotifications = "Afficher les notifications",
            .splitTunneling = "Tunnel fractionné",
            .stableConnection = "Connexion stable",
            .telemetry = "Télémétrie",
            .useTheCurrentNetworkConditions = "Utiliser les conditions réseau actuelles",
            .verifyInternetAccessThroughTheVpn =
                "Vérifie l’accès à Internet via le VPN une fois le tunnel connecté.",
            .about = "À propos",
            .appVersion = "Version de l’application",
            .corvanevpnAppInformation = "Informations sur l’application CorvaneVPN.",
            .installedVersionAndBuildNumber = "Version installée et numéro de build.",
            .loading = "Chargement...",
            .unavailable = "Indisponible",
            .currentPassword = "Mot de passe actuel",
            .deleteAccountUi = "Supprimer le compte\u202f?",
            .deleting = "Suppression...",
            .enterCurrentPassword = "Saisissez votre mot de passe actuel.",
            .reasonOptional = "Motif (facultatif)",
            .thisPermanentlyDeletesYourCorvanevpnAccount =
                "Cette action supprime définitivement votre compte CorvaneVPN, révoque l’accès de "
                "l’application et remet cette installation en mode invité vierge.",
            .clear = "Effacer",
            .clearing = "Effacement...",
            .clearLocalAppData = "Effacer les données locales de l’application",
            .clearLocalAppDataUi = "Effacer les données locales de l’application\u202f?",
            .clearLocalData = "Effacer les données locales",
            .deletesKeychainTokensGuestIdentitySettings =
                "Supprime les jetons du trousseau, l’identité invitée, les réglages, le catalogue "
                "en cache, les profils importés et les clés générées sur cet appareil.",
            .hiddenReset = "Réinitialisation cachée",
            .hiddenResetToolsUnlocked = "Outils de réinitialisation cachés déverrouillés.",
            .localAppDataClearedFreshGuest =
                "Données locales de l’application effacées. Un nouveau mode invité démarre.",
            .localDevelopmentToolForClearingPersistent =
                "Outil de développement local pour effacer l’état persistant de l’application.",
            .thisClearsLocalCorvanevpnDataOn =
                "Cette action efface les données locales de CorvaneVPN sur cet appareil "
                "uniquement\u00a0: jetons du trousseau, identité invitée, session du compte "
                "enregistré, réglages, catalogue en cache, profils importés, clés générées et "
                "données locales d’aide et de cache. Les données du compte ou de l’abonnement sur "
                "le serveur ne sont pas supprimées.",
            .addDestination = "Ajouter une destination",
            .allTrafficToTheseIpsBypasses =
                "Tout le trafic vers ces adresses IP contourne le VPN, y compris celui d’autres "
                "sites qui utilisent la même IP.",
            .androidSBlockConnectionsWithoutVpn =
                "Le réglage Android «\u00a0Bloquer les connexions sans VPN\u00a0» est prioritaire.",
            .editSplitDestination = "Modifier la destination",
            .enterSplitDestination = "Saisissez une adresse IPv4, une plage CIDR ou un nom d’hôte.",
            .hostnameLookupFailed =
                "Impossible de résoudre ce nom d’hôte. Vérifiez votre connexion et réessayez.",
            .ipv4CidrOrHostname = "IPv4, CIDR ou nom d’hôte",
            .label19202024Or = "192.0.2.0/24 ou example.com",
            .listedDestinationsUseYourRegularInternet =
                "Les destinations de la liste utilisent votre connexion Internet habituelle après "
                "la reconnexion.",
            .noIpv4ForHostname = "Aucune adresse IPv4 n’a été trouvée pour ce nom d’hôte.",
            .noSavedSplitDestinations = "Aucune destination pour l’instant.",
            .reviewDestination = "Vérifier la destination",
            .save = "Enregistrer",
            .savedSplitDestinations = "Destinations enregistrées",
            .splitDestinationAlreadyAdded = "Cette destination figure déjà dans la liste.",
            .splitDestinationListFull = "La liste des destinations est pleine.",
            .splitSaveTryAgain = "Impossible d’enregistrer la liste des destinations. Réessayez.",
            .updateSplitDestination = "Mettre à jour la destination",
            .yourSavedExclusionsArePausedWhile =
                "Vos exclusions enregistrées sont suspendues tant que le coupe-circuit est activé.",
            .adsUi = "publicités",
            .family = "famille",
            .leak = "fuite",
            .malware = "logiciel malveillant",
            .tracker = "traqueur",
            .articlesUi = "Articles",
            .couldNotOpenLiveChatPlease =
                "Impossible d’ouvrir le chat en direct. Utilisez Signaler un problème.",
            .fetchingTheLatestMobileHelpCenter =
                "Récupération du contenu le plus récent du centre d’aide.",
            .findAnswersConnectionFixesAndSupport =
                "Trouvez des réponses, des solutions de connexion et des options d’assistance.",
            .helpArticle = "Article d’aide",
            .helpCenter = "Centre d’aide",
            .howCanWeHelp = "Comment pouvons-nous vous aider\u202f?",
            .loadingHelpArticles = "Chargement des articles d’aide",
            .noMatchingArticlesYouCanReport = "Aucun article correspondant. Vous pouvez signaler "
                                              "le problème et joindre les journaux.",
            .relatedArticles = "Articles associés",
            .report = "Signaler",
            .reportIssue = "Signaler un problème",
            .retry = "Réessayer",
            .searchConnectionBillingDns = "Rechercher connexion, facturation, DNS...",
            .legal = "Mentions légales",
            .openLabel = "Ouvrir",
            .privacyPolicy = "Politique de confidentialité",
            .termsOfUseEula = "Conditions d’utilisation (CLUF)",
            .whatCorvaneCollectsAndWhatIt =
                "Ce que Corvane collecte, et ce qu’il n’enregistre jamais.",
            .appLabel = "Application",
            .billing = "Facturation",
            .description = "Description",
            .issueCategory = "Catégorie",
            .issueMinimumDescription = "Décrivez le problème en au moins 10 caractères.",
            .issueSeverity = "Gravité",
            .otherLabel = "Autre",
            .purchase = "Achat",
            .recentClientDiagnosticsAreSanitizedAnd =
                "Les diagnostics récents du client sont nettoyés et joints automatiquement pour "
                "que l’assistance puisse résoudre le problème plus vite.",
            .replyEmail = "E-mail de réponse",
            .sendDiagnosticsToCorvaneSupport = "Envoyez des diagnostics à l’assistance Corvane.",
            .sending = "Envoi...",
            .sendReport = "Envoyer le signalement",
            .severityHigh = "Élevée",
            .severityLow = "Faible",
            .severityNormal = "Normale",
            .subject = "Objet",
            .tellUsWhatHappenedWhatProtocol = "Dites-nous ce qui s’est passé, quel protocole ou "
                                              "serveur vous utilisiez et ce que vous attendiez.",
            .validReplyEmail = "Saisissez un e-mail de réponse valide.",
            .weAttachRecentClientDiagnosticsAfter =
                "Nous joignons les diagnostics récents du client après avoir retiré les clés "
                "privées, les jetons, les mots de passe et les données de paiement.",
            .wireguardConnectedButNoInternet = "WireGuard connecté mais pas d’Internet",
            .aboutThisTest = "À propos de ce test",
            .checkTheThroughputOfYourVpn = "Vérifiez le débit de votre connexion VPN.",
            .connectVpnFirstForVpnSpeed = "Connectez d’abord le VPN pour mesurer son débit",
            .download = "Téléchargement",
            .failed = "Échec",
            .jitter = "Gigue",
            .measuringLatency = "Mesure de la latence…",
            .networkSpeedTest = "Test de débit du réseau",
            .ping = "Latence",
            .readyToTest = "Prêt pour le test",
            .speedTestFailed =
                "Le test de débit a échoué. Vérifiez votre connexion Internet et réessayez.",
            .stopped = "Arrêté",
            .stopTest = "Arrêter le test",
            .testComplete = "Test terminé",
            .testFailed = "Échec du test",
            .testingActiveVpnRoute = "Test de la route VPN active",
            .testingDownload = "Test du téléchargement…",
            .testingUpload = "Test de l’envoi…",
            .testStopped = "Test arrêté",
            .upload = "Envoi",
            .alreadyHaveAnAccount = "Vous avez déjà un compte\u202f? ",
            .and_ = " et la ",
            .continueAsGuest = "Continuer en tant qu’invité",
            .createOne = "Créez-en un",
            .createYourAccount = "Créez votre compte",
            .donTHaveAnAccount = "Vous n’avez pas de compte\u202f? ",
            .email = "E-mail",
            .forgot = "Oublié\u202f?",
            .fullName = "Nom complet",
            .iAgreeToThe = "J’accepte les ",
            .vemrikOsso = "Camille Lefèvre",
            .keepMeSignedIn = "Rester connecté",
            .password = "Mot de passe",
            .passwordFair = "Correct",
            .passwordGood = "Bon",
            .passwordStrong = "Fort",
            .passwordTooWeak = "Trop faible",
            .passwordWeak = "Faible",
            .requiredFieldsMissing = "Veuillez remplir tous les champs obligatoires.",
            .signInToContinueToCorvanevpn = "Connectez-vous pour continuer vers CorvaneVPN.",
            .startProtectingYourConnectionInUnder =
                "Commencez à protéger votre connexion en moins d’une minute.",
            .terms = "Conditions",
            .welcomeBack = "Bon retour parmi nous",
            .worksOnAllDevices = "Fonctionne sur tous les appareils",
            .allFourPermissionsAreEnabledYou = "Les quatre autorisations sont activées. Vous "
                                               "pouvez maintenant utiliser tous les protocoles.",
            .availableAfterThePreviousPermission = "Disponible après l’autorisation précédente",
            .closePreview = "Fermer l’aperçu",
            .completeTheFourMacosPermissionsBelow =
                "Accordez les quatre autorisations macOS ci-dessous",
            .continueToCorvanevpn = "Continuer vers CorvaneVPN",
            .couldNotOpenTheSetupGuide = "Impossible d’ouvrir le guide de configuration.",
            .enableVpnPermissions = "Activer les autorisations VPN",
            .finishLater = "Terminer plus tard",
            .nothingOpensUntilYouClickEnable =
                "Rien ne s’ouvre tant que vous ne cliquez pas sur Activer.",
            .onlyThePermissionYouChooseIs =
                "Seule l’autorisation que vous choisissez est demandée. CorvaneVPN ne lance jamais "
                "la suivante automatiquement.",
            .openSystemSettingsAgain = "Rouvrir Réglages Système",
            .permissionCouldNotBeEnabled = "L’autorisation n’a pas pu être activée",
            .setupGuide = "Guide de configuration",
            .vpnSetupIsComplete = "La configuration du VPN est terminée",
            .waitingForYouInSystemSettings = "En attente de votre action dans Réglages Système",
            .yourNextAction = "Votre prochaine action",
        },
    .templates =
        {
            .articles = "Articles\u00a0: {count}",
            .autoSelected = "Auto a sélectionné {location}.",
            .bestProtocolInTest = "Le meilleur de ce test · {protocol}",
            .blockingDnsTargets = "Blocage\u00a0: {targets}",
            .clickEnableBelowMacosWillShow =
                "Cliquez sur «\u00a0Activer {permission}\u00a0» ci-dessous. macOS affichera une "
                "fenêtre d’autorisation standard.",
            .connectedUsing = "Connecté via {protocol}.",
            .connectedVia = "Connecté via {protocol}",
            .connectingVia = "Connexion via {protocol}…",
            .couldNotApplyTheKillSwitch = "Impossible d’appliquer le coupe-circuit. {error}",
            .couldNotLoadHelpArticlesRight =
                "Impossible de charger les articles d’aide pour le moment.\n{error}",
            .couldNotOpenOpenItIn = "Impossible d’ouvrir {url}. Ouvrez-le dans votre navigateur.",
            .elapsed = "Écoulé\u00a0: {duration}",
            .enable = "Activer {permission}",
            .fastestRightNow = "Le plus rapide actuellement\u00a0: {location}",
            .finishInSystemSettings = "Terminez {permission} dans Réglages Système",
            .inTheMacosDialogChooseOpen =
                "Dans la fenêtre macOS, choisissez «\u00a0Ouvrir Réglages Système\u00a0», activez "
                "«\u00a0{settingName}\u00a0», puis revenez dans CorvaneVPN. La demande suivante "
                "est en pause.",
            .inconclusiveProtocols = "Non concluant · testés\u00a0: {tested}",
            .isEnabled = "{feature} est activé",
            .locationsUi = "Emplacements\u00a0: {count}",
            .mbps = "{value} Mbit/s",
            .moreTapsToUnlockResetTools = "Touchers restants pour déverrouiller les outils de "
                                          "réinitialisation\u00a0: {count}.",
            .ms = "{value} ms",
            .mvpTestTargetResultsMeasureThe =
                "Cible de test MVP\u00a0: Cloudflare Edge. Les résultats mesurent la route réseau "
                "actuelle\u00a0: connectez d’abord le VPN pour mesurer son débit. Plus tard, ce "
                "même outil pourra viser des nœuds de débit régionaux gérés par Corvane.",
            .policyDnsTheseControlsReduceLeaks =
                "Politique\u00a0: {policy}. DNS\u00a0: {dns}. Ces contrôles réduisent les fuites, "
                "bloquent le trafic DNS à risque et gardent CorvaneVPN actif sur les réseaux non "
                "fiables.",
            .protocolSwitchFailed = "Impossible de passer à {protocol}. {detail}",
            .protocolTestConfirmation = "{protocols} à tester. Cela peut prendre plusieurs minutes "
                                        "et interrompre temporairement votre VPN. {hint}",
            .protocolTestDurationSummary = "{protocols} · Quelques minutes",
            .protocolTestProgress = "{tested} protocoles testés sur {total}",
            .protocolTestRank = "Rang au test des protocoles\u00a0: {rank}",
            .protocolTestTotals = "{tested} testés sur {total} · {passed} réussis",
            .protocolUnavailableReason =
                "Ce protocole n’est pas disponible pour le moment. Motif\u00a0: {reason}",
            .reconnectingVia = "Reconnexion via {protocol} · touchez pour annuler",
            .remove = "Retirer {item}",
            .reportSentSupportCanContactYouUi = "Signalement envoyé. L’assistance peut vous "
                                                "contacter par e-mail. ID\u00a0: {reportId}",
            .testOn = "Test sur {location}",
            .useProtocol = "Utiliser {protocol}",
            .verifyingInternet = "Vérification d’Internet{attempt}",
            .verifyingInternetVia = "Vérification d’Internet via {protocol}{attempt}",
        },
};

}  // namespace

// The base receives the table itself, and this constructor adds no other work. Because kTexts is
// constexpr at namespace scope, it is initialised before any dynamic initialisation runs and lasts
// until the program ends. An object of this class can therefore be built during static start-up,
// and a reference or pointer to the table can't dangle. The function pointer inside it stays
// callable from other files too, since internal linkage hides only the name of the plural rule.
AppLocalizationsFr::AppLocalizationsFr() : AppLocalizations(kTexts) {}

}  // namespace corvane::l10n
