#pragma once

// The catalogue keys, each listed once. The text-set type and the table of every
// language are expanded from these lists, so a language that lacks a key does not
// compile. Keys that are C++ keywords carry a trailing underscore.

// Plain texts, grouped by the screen or role that shows them.
#define CORVANE_L10N_TEXT_KEYS(X)                                 \
  /* connection and selection notices */                          \
  X(chooseVpnLocationToConnect)                                   \
  X(couldNotUpdateLaunchAtStartup)                                \
  X(settingNotSaved)                                              \
  X(settingsWereReset)                                            \
  X(settingsCannotBeSaved)                                        \
  X(noLocationIsAvailableYet)                                     \
  X(runANewTestOnThis)                                            \
  X(theRecentLocationIsNoLonger)                                  \
  X(theRecentProtocolIsNoLonger)                                  \
  X(theRecentServerIsNoLonger)                                    \
  X(thisProtocolIsUnavailableForThis)                             \
  /* protocol availability */                                     \
  X(chooseAnother)                                                \
  X(guestProtocolUnavailable)                                     \
  X(protocolUnavailable)                                          \
  X(thisProtocolIsNotAvailableFor)                                \
  X(useAuto)                                                      \
  /* server list and latency labels */                            \
  X(checkingLabel)                                                \
  X(couldNotLoadServers)                                          \
  X(loadingLocations)                                             \
  X(noLocationsAvailable)                                         \
  X(serverNoConfig)                                               \
  X(serverNoPing)                                                 \
  X(serverReady)                                                  \
  /* dNS protection labels */                                     \
  X(ads)                                                          \
  X(backendPolicy)                                                \
  X(fam)                                                          \
  X(localPolicy)                                                  \
  X(mal)                                                          \
  X(normalDns)                                                    \
  X(track)                                                        \
  /* protocol test sheet */                                       \
  X(backendProtocolsAreNotLoadedYet)                              \
  X(cancelTest)                                                   \
  X(changingTheProtocolReconnectsAnActive)                        \
  X(couldNotConnect)                                              \
  X(downloadFailed)                                               \
  X(downloadIncomplete)                                           \
  X(downloadTimedOut)                                             \
  X(downloadUnavailable)                                          \
  X(keepAppAwake)                                                 \
  X(keepAppOpen)                                                  \
  X(notAvailable)                                                 \
  X(notTested)                                                    \
  X(otherProtocols)                                               \
  X(protocolTestCheckingAccount)                                  \
  X(protocolTestSlowAfterPause)                                   \
  X(protocolTestTransferPauses)                                   \
  X(removeFromAuto)                                               \
  X(saveForAutoMode)                                              \
  X(setupFailed)                                                  \
  X(stoppingTest)                                                 \
  X(testPassed)                                                   \
  X(trafficUnverified)                                            \
  X(unstable)                                                     \
  X(useInAuto)                                                    \
  /* protocol test outcome messages */                            \
  X(keepAppOpenToStartTest)                                       \
  X(noProtocolPassedThisTest)                                     \
  X(previousVpnDisconnectUnconfirmed)                             \
  X(protocolTestAccountUnavailable)                               \
  X(protocolTestCouldNotFinish)                                   \
  X(protocolTestDisconnectUnconfirmed)                            \
  X(protocolTestDownloadInconclusive)                             \
  X(protocolTestInBackground)                                     \
  X(protocolTestNetworkChanged)                                   \
  X(protocolTestSaveFailed)                                       \
  X(protocolTestSetupFailed)                                      \
  X(protocolTestVpnPermissionUnconfirmed)                         \
  X(protocolTestWaitForVpn)                                       \
  X(reconnectingVpn)                                              \
  X(testCancelled)                                                \
  X(testInterrupted)                                              \
  X(testTunnelStopUnconfirmed)                                    \
  X(vpnConnected)                                                 \
  X(vpnDidNotReconnect)                                           \
  X(vpnPermissionDenied)                                          \
  /* quitting */                                                  \
  X(cancelTheProtocolTestBeforeQuitting)                          \
  X(couldNotConfirmTheVpnDisconnected)                            \
  X(disconnectAndQuit)                                            \
  X(keepCorvanevpnOpen)                                           \
  X(quitCorvanevpn)                                               \
  X(quittingWillDisconnectYourVpn)                                \
  /* account, local data and issue-report results */              \
  X(accountDeletedCorvanevpnIsBackIn)                             \
  X(enterPasswordToDelete)                                        \
  X(localAppDataClearedCorvanevpnIs)                              \
  X(reportSentSupportCanContactYou)                               \
  X(yourAccountSessionExpiredCorvanevpnIs)                        \
  /* keys that no view shows, and one key of the setup overlay */ \
  X(blockTrafficIfVpnDrops)                                       \
  X(enabled)                                                      \
  /* navigation */                                                \
  X(corvaneCharacter)                                             \
  X(dashboard)                                                    \
  X(help)                                                         \
  /* dashboard and connection toggle */                           \
  X(actionNeeded)                                                 \
  X(connecting)                                                   \
  X(connectingNow)                                                \
  X(locations)                                                    \
  X(protected_)                                                   \
  X(reconnecting)                                                 \
  X(reconnectingTapCancel)                                        \
  X(resolveConnectionError)                                       \
  X(tapConnect)                                                   \
  X(tapDisconnect)                                                \
  X(unprotected)                                                  \
  /* statistics cards and active-server strip */                  \
  X(checking)                                                     \
  X(chooseALocation)                                              \
  X(dnsProtection)                                                \
  X(ipExposed)                                                    \
  X(ipProtected)                                                  \
  X(publicIp)                                                     \
  X(reconnectingNow)                                              \
  X(rotatingIp)                                                   \
  X(selected)                                                     \
  X(session)                                                      \
  X(sessionTime)                                                  \
  X(starting)                                                     \
  X(vpnIp)                                                        \
  /* server browser */                                            \
  X(chooseAnExactServer)                                          \
  X(hideExactServers)                                             \
  X(letCorvaneChooseTheFastestLocation)                           \
  X(recent)                                                       \
  X(searchLocation)                                               \
  /* protocol picker */                                           \
  X(availableProtocols)                                           \
  X(chooseAProtocol)                                              \
  X(close)                                                        \
  X(connectionCheck)                                              \
  X(connectionSettings)                                           \
  X(letCorvaneChooseTheBestOption)                                \
  X(protocolFastest)                                              \
  X(protocolRecommended)                                          \
  X(protocolTest)                                                 \
  X(showFewerProtocols)                                           \
  X(usesThisTestResult)                                           \
  /* protocol test panels */                                      \
  X(checkingConnectionQuality)                                    \
  X(checkingConnectionStability)                                  \
  X(checkingVpnTraffic)                                           \
  X(closingTestConnection)                                        \
  X(connectingVerifyingVpn)                                       \
  X(findYourBestProtocol)                                         \
  X(finishingTest)                                                \
  X(noProtocolPassed)                                             \
  X(preparingNextProtocol)                                        \
  X(preparingVpn)                                                 \
  X(protocolTestReturnAfterVpnPermission)                         \
  X(protocolTestWaitingForVpnPermission)                          \
  X(savedProtocolTest)                                            \
  X(stoppingTestLabel)                                            \
  X(testedOnThisNetwork)                                          \
  X(testProtocols)                                                \
  /* connect-failure page */                                      \
  X(checkThatThisDeviceStillHas)                                  \
  X(connectionRequestTimeout)                                     \
  X(contactSupport)                                               \
  X(corvanevpnCouldNotReachTheServer)                             \
  X(couldNotReachVpnService)                                      \
  X(ifItStillFails)                                               \
  X(noInternetConnection)                                         \
  X(previousTunnelDidNotStop)                                     \
  X(selectADifferent)                                             \
  X(thenTapTryAgain)                                              \
  X(thisDeviceHasNoWiFi)                                          \
  X(tunnelStoppedEarly)                                           \
  X(turnOffAirplaneModeOrJoin)                                    \
  X(unableToConnect)                                              \
  X(vpnConnectionFailed)                                          \
  X(vpnConnectionTimedOut)                                        \
  X(vpnInternetUnverified)                                        \
  X(vpnLocation)                                                  \
  /* shared with the settings, tools and help screens */          \
  X(allLocations)                                                 \
  X(auto_)                                                        \
  X(cancel)                                                       \
  X(killSwitch)                                                   \
  X(protocol)                                                     \
  X(security)                                                     \
  X(settings)                                                     \
  X(speedTest)                                                    \
  X(startTest)                                                    \
  X(testAgain)                                                    \
  X(testingNow)                                                   \
  X(tryAgain)                                                     \
  X(waiting)                                                      \
  /* settings page: title and account section */                  \
  X(accessUnavailableLabel)                                       \
  X(account)                                                      \
  X(accountActiveLabel)                                           \
  X(checkingAccess)                                               \
  X(createAccount)                                                \
  X(deleteAccount)                                                \
  X(freeVpnAccessWorksWithoutAn)                                  \
  X(guestMode)                                                    \
  X(guestModeStaysAvailableSignIn)                                \
  X(manageYourAccountAppearanceAndConnection)                     \
  X(signedIn)                                                     \
  X(signIn)                                                       \
  X(signOut)                                                      \
  /* appearance and language sections */                          \
  X(appearance)                                                   \
  X(appLanguage)                                                  \
  X(autoFollowsYourSystemSetting)                                 \
  X(chooseYourTheme)                                              \
  X(dark)                                                         \
  X(language)                                                     \
  X(light)                                                        \
  X(systemLanguage)                                               \
  X(theme)                                                        \
  /* security: settings section and security page */              \
  X(active)                                                       \
  X(appliedProtections)                                           \
  X(blockAllTrafficIfTheVpn)                                      \
  X(connectionSafetyAndDnsThreatProtection)                       \
  X(coreProtections)                                              \
  X(hardenYourConnectionAndStopLeaks)                             \
  X(protectionStatus)                                             \
  /* threat protection panel */                                   \
  X(adBlocker)                                                    \
  X(blockKnownMaliciousDomains)                                   \
  X(dnsLeakProtection)                                            \
  X(familyFilter)                                                 \
  X(filterAdsAtTheDnsLayer)                                       \
  X(filterAdultAndFamilyUnsafeDomains)                            \
  X(forceDnsThroughTheVpnTunnel)                                  \
  X(malwareShield)                                                \
  X(stopThirdPartyTrackersAcrossThe)                              \
  X(threatProtection)                                             \
  X(trackerBlocker)                                               \
  /* connection section and compatibility sheet */                \
  X(alertMeOnConnectDisconnectAnd)                                \
  X(automatic)                                                    \
  X(chooseARegionToHelpAuto)                                      \
  X(chooseDestinationsToSendOutsideThe)                           \
  X(connection)                                                   \
  X(connectionCompatibility)                                      \
  X(defaultBehaviorForNewSessions)                                \
  X(helpsAutoChooseAConnectionMethod)                             \
  X(launchAtStartup)                                              \
  X(openCorvanevpnWhenYourDeviceBoots)                            \
  X(preferredProtocolWhenALocationHas)                            \
  X(shareAnonymousDiagnosticsToImproveThe)                        \
  X(showNotifications)                                            \
  X(splitTunneling)                                               \
  X(stableConnection)                                             \
  X(telemetry)                                                    \
  X(useTheCurrentNetworkConditions)                               \
  X(verifyInternetAccessThroughTheVpn)                            \
  /* about section */                                             \
  X(about)                                                        \
  X(appVersion)                                                   \
  X(corvanevpnAppInformation)                                     \
  X(installedVersionAndBuildNumber)                               \
  X(loading)                                                      \
  X(unavailable)                                                  \
  /* delete-account dialog */                                     \
  X(currentPassword)                                              \
  X(deleteAccountUi)                                              \
  X(deleting)                                                     \
  X(enterCurrentPassword)                                         \
  X(reasonOptional)                                               \
  X(thisPermanentlyDeletesYourCorvanevpnAccount)                  \
  /* hidden reset section and clear-local-data dialog */          \
  X(clear)                                                        \
  X(clearing)                                                     \
  X(clearLocalAppData)                                            \
  X(clearLocalAppDataUi)                                          \
  X(clearLocalData)                                               \
  X(deletesKeychainTokensGuestIdentitySettings)                   \
  X(hiddenReset)                                                  \
  X(hiddenResetToolsUnlocked)                                     \
  X(localAppDataClearedFreshGuest)                                \
  X(localDevelopmentToolForClearingPersistent)                    \
  X(thisClearsLocalCorvanevpnDataOn)                              \
  /* split-tunnel dialog and destination dialog */                \
  X(addDestination)                                               \
  X(allTrafficToTheseIpsBypasses)                                 \
  X(androidSBlockConnectionsWithoutVpn)                           \
  X(editSplitDestination)                                         \
  X(enterSplitDestination)                                        \
  X(hostnameLookupFailed)                                         \
  X(ipv4CidrOrHostname)                                           \
  X(label19202024Or)                                              \
  X(listedDestinationsUseYourRegularInternet)                     \
  X(noIpv4ForHostname)                                            \
  X(noSavedSplitDestinations)                                     \
  X(reviewDestination)                                            \
  X(save)                                                         \
  X(savedSplitDestinations)                                       \
  X(splitDestinationAlreadyAdded)                                 \
  X(splitDestinationListFull)                                     \
  X(splitSaveTryAgain)                                            \
  X(updateSplitDestination)                                       \
  X(yourSavedExclusionsArePausedWhile)                            \
  /* entries that no screen shows */                              \
  X(adsUi)                                                        \
  X(family)                                                       \
  X(leak)                                                         \
  X(malware)                                                      \
  X(tracker)                                                      \
  /* help page, search and help-centre views */                   \
  X(articlesUi)                                                   \
  X(couldNotOpenLiveChatPlease)                                   \
  X(fetchingTheLatestMobileHelpCenter)                            \
  X(findAnswersConnectionFixesAndSupport)                         \
  X(helpArticle)                                                  \
  X(helpCenter)                                                   \
  X(howCanWeHelp)                                                 \
  X(loadingHelpArticles)                                          \
  X(noMatchingArticlesYouCanReport)                               \
  X(relatedArticles)                                              \
  X(report)                                                       \
  X(reportIssue)                                                  \
  X(retry)                                                        \
  X(searchConnectionBillingDns)                                   \
  /* legal panel and legal links */                               \
  X(legal)                                                        \
  X(openLabel)                                                    \
  X(privacyPolicy)                                                \
  X(termsOfUseEula)                                               \
  X(whatCorvaneCollectsAndWhatIt)                                 \
  /* issue-report page and form */                                \
  X(appLabel)                                                     \
  X(billing)                                                      \
  X(description)                                                  \
  X(issueCategory)                                                \
  X(issueMinimumDescription)                                      \
  X(issueSeverity)                                                \
  X(otherLabel)                                                   \
  X(purchase)                                                     \
  X(recentClientDiagnosticsAreSanitizedAnd)                       \
  X(replyEmail)                                                   \
  X(sendDiagnosticsToCorvaneSupport)                              \
  X(sending)                                                      \
  X(sendReport)                                                   \
  X(severityHigh)                                                 \
  X(severityLow)                                                  \
  X(severityNormal)                                               \
  X(subject)                                                      \
  X(tellUsWhatHappenedWhatProtocol)                               \
  X(validReplyEmail)                                              \
  X(weAttachRecentClientDiagnosticsAfter)                         \
  X(wireguardConnectedButNoInternet)                              \
  /* speed-test page */                                           \
  X(aboutThisTest)                                                \
  X(checkTheThroughputOfYourVpn)                                  \
  X(connectVpnFirstForVpnSpeed)                                   \
  X(download)                                                     \
  X(failed)                                                       \
  X(jitter)                                                       \
  X(measuringLatency)                                             \
  X(networkSpeedTest)                                             \
  X(ping)                                                         \
  X(readyToTest)                                                  \
  X(speedTestFailed)                                              \
  X(stopped)                                                      \
  X(stopTest)                                                     \
  X(testComplete)                                                 \
  X(testFailed)                                                   \
  X(testingActiveVpnRoute)                                        \
  X(testingDownload)                                              \
  X(testingUpload)                                                \
  X(testStopped)                                                  \
  X(upload)                                                       \
  /* sign-in and registration panel */                            \
  X(alreadyHaveAnAccount)                                         \
  X(and_)                                                         \
  X(continueAsGuest)                                              \
  X(createOne)                                                    \
  X(createYourAccount)                                            \
  X(donTHaveAnAccount)                                            \
  X(email)                                                        \
  X(forgot)                                                       \
  X(fullName)                                                     \
  X(iAgreeToThe)                                                  \
  X(vemrikOsso)                                                   \
  X(keepMeSignedIn)                                               \
  X(password)                                                     \
  X(passwordFair)                                                 \
  X(passwordGood)                                                 \
  X(passwordStrong)                                               \
  X(passwordTooWeak)                                              \
  X(passwordWeak)                                                 \
  X(requiredFieldsMissing)                                        \
  X(signInToContinueToCorvanevpn)                                 \
  X(startProtectingYourConnectionInUnder)                         \
  X(terms)                                                        \
  X(welcomeBack)                                                  \
  X(worksOnAllDevices)                                            \
  /* system-extension setup overlay */                            \
  X(allFourPermissionsAreEnabledYou)                              \
  X(availableAfterThePreviousPermission)                          \
  X(closePreview)                                                 \
  X(completeTheFourMacosPermissionsBelow)                         \
  X(continueToCorvanevpn)                                         \
  X(couldNotOpenTheSetupGuide)                                    \
  X(enableVpnPermissions)                                         \
  X(finishLater)                                                  \
  X(nothingOpensUntilYouClickEnable)                              \
  X(onlyThePermissionYouChooseIs)                                 \
  X(openSystemSettingsAgain)                                      \
  X(permissionCouldNotBeEnabled)                                  \
  X(setupGuide)                                                   \
  X(vpnSetupIsComplete)                                           \
  X(waitingForYouInSystemSettings)                                \
  X(yourNextAction)

// Texts with arguments, by argument count; every argument is a text inserted
// unchanged. The two counted texts (testProtocolCount, showMoreProtocols) choose a
// plural form and are declared on their own.
#define CORVANE_L10N_TEMPLATE_KEYS(X1, X2, X3)       \
  X1(articles, count)                                \
  X1(autoSelected, location)                         \
  X1(bestProtocolInTest, protocol)                   \
  X1(blockingDnsTargets, targets)                    \
  X1(clickEnableBelowMacosWillShow, permission)      \
  X1(connectedUsing, protocol)                       \
  X1(connectedVia, protocol)                         \
  X1(connectingVia, protocol)                        \
  X1(couldNotApplyTheKillSwitch, error)              \
  X1(couldNotLoadHelpArticlesRight, error)           \
  X1(couldNotOpenOpenItIn, url)                      \
  X1(elapsed, duration)                              \
  X1(enable, permission)                             \
  X1(fastestRightNow, location)                      \
  X1(finishInSystemSettings, permission)             \
  X1(inTheMacosDialogChooseOpen, settingName)        \
  X1(inconclusiveProtocols, tested)                  \
  X1(isEnabled, feature)                             \
  X1(locationsUi, count)                             \
  X1(mbps, value)                                    \
  X1(moreTapsToUnlockResetTools, count)              \
  X1(ms, value)                                      \
  X1(mvpTestTargetResultsMeasureThe, target)         \
  X2(policyDnsTheseControlsReduceLeaks, policy, dns) \
  X2(protocolSwitchFailed, protocol, detail)         \
  X2(protocolTestConfirmation, protocols, hint)      \
  X1(protocolTestDurationSummary, protocols)         \
  X2(protocolTestProgress, tested, total)            \
  X1(protocolTestRank, rank)                         \
  X3(protocolTestTotals, tested, total, passed)      \
  X1(protocolUnavailableReason, reason)              \
  X1(reconnectingVia, protocol)                      \
  X1(remove, item)                                   \
  X1(reportSentSupportCanContactYouUi, reportId)     \
  X1(testOn, location)                               \
  X1(useProtocol, protocol)                          \
  X1(verifyingInternet, attempt)                     \
  X2(verifyingInternetVia, protocol, attempt)
