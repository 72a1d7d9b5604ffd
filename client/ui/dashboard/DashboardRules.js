.pragma library

// The dashboard's presentation rules: which text, colour and size each displayed state
// gets. Pure functions over plain values so every view applies them the same way.

const amber = "#F59E0B"
const green = "#10B981"
const red = "#EF4444"

function isBusy(state) {
    return state === "connecting" || state === "verifying" || state === "reconnecting"
}

// The protocol is named in the toggle's subtitle unless it is empty or "auto".
function namesProtocol(label) {
    const trimmed = String(label || "").trim()
    return trimmed !== "" && trimmed.toLowerCase() !== "auto"
}

// " (2/3)" from the second attempt on, while the attempt lies within the step count.
function verificationProgress(attempt, stepCount) {
    if (attempt === null || attempt === undefined || attempt < 2 || attempt > stepCount)
        return ""
    return " (" + attempt + "/" + stepCount + ")"
}

function stateLabel(state, l10n) {
    switch (state) {
    case "connecting":
    case "verifying":
        return l10n.connecting
    case "connected":
        return l10n["protected"]
    case "reconnecting":
        return l10n.reconnecting
    case "error":
        return l10n.actionNeeded
    default:
        return l10n.unprotected
    }
}

function subtitle(state, protocolLabel, attempt, stepCount, l10n) {
    const named = namesProtocol(protocolLabel)
    const protocol = String(protocolLabel || "").trim()
    const progress = verificationProgress(attempt, stepCount)
    switch (state) {
    case "connecting":
        return named ? l10n.format("connectingVia", [protocol]) : l10n.connectingNow
    case "verifying":
        return named ? l10n.format("verifyingInternetVia", [protocol, progress])
                     : l10n.format("verifyingInternet", [progress])
    case "connected":
        return named ? l10n.format("connectedVia", [protocol]) : l10n.tapDisconnect
    case "reconnecting":
        return named ? l10n.format("reconnectingVia", [protocol]) : l10n.reconnectingTapCancel
    case "error":
        return l10n.resolveConnectionError
    default:
        return l10n.tapConnect
    }
}

// The colour of the state dot, label and glow; null for disconnected, whose dot and label
// use the muted text colour and whose glow is slate.
function stateColor(state) {
    if (state === "connected")
        return green
    if (isBusy(state))
        return amber
    if (state === "error")
        return red
    return null
}

// The button face: gradient start and end, ring and whether the icon is white.
function buttonFace(state, dark, borderColor) {
    if (state === "connected")
        return { from: "#10B981", to: "#0F766E", ring: "#6EE7B7", whiteIcon: true }
    if (isBusy(state))
        return { from: "#F59E0B", to: "#F97316", ring: "#FCD34D", whiteIcon: true }
    if (state === "error")
        return { from: "#EF4444", to: "#B91C1C", ring: "#FCA5A5", whiteIcon: false }
    return dark ? { from: "#1A2430", to: "#0C141D", ring: borderColor, whiteIcon: false }
                : { from: "#E8F1F6", to: "#FFFFFF", ring: borderColor, whiteIcon: false }
}

// The compact arrangement's density for the height its viewport publishes.
function mobileDensity(height) {
    if (height === undefined || height === null || !isFinite(height))
        return { compactHero: false, compactStats: false, sectionGap: 14 }
    const compactHero = height < 620
    return { compactHero: compactHero, compactStats: height < 760, sectionGap: compactHero ? 10 : 14 }
}

// The statistics grid for the width it gets.
function statGrid(width, dense) {
    const columns = width >= 900 ? 4 : 2
    return {
        columns: columns,
        compactCards: dense || width < 520,
        rowHeight: dense ? 80 : (width < 520 ? 122 : 104),
        gap: dense ? 6 : 12,
        rows: Math.ceil(4 / columns)
    }
}

function sessionValue(state, elapsedSeconds, l10n, formatDuration) {
    if (state === "connected")
        return elapsedSeconds > 0 ? formatDuration(elapsedSeconds) : "< 1s"
    if (state === "connecting" || state === "verifying")
        return l10n.starting
    if (state === "reconnecting")
        return l10n.reconnectingNow
    return "\u2014"
}

// The IP card's face by state.
function ipCard(state, showRotatingIp, l10n) {
    switch (state) {
    case "connecting":
    case "verifying":
        return { id: "VPN IP", title: l10n.vpnIp, icon: "shield", accent: "#F59E0B",
                 badge: l10n.checkingLabel, tone: "warning" }
    case "connected":
        return { id: "VPN IP", title: showRotatingIp ? l10n.rotatingIp : l10n.vpnIp,
                 icon: "verified_user", accent: "#059669", badge: l10n.ipProtected, tone: "secure" }
    case "reconnecting":
        return { id: "VPN IP", title: l10n.vpnIp, icon: "shield", accent: "#F59E0B",
                 badge: l10n.ipProtected, tone: "warning" }
    case "error":
        return { id: "Public IP", title: l10n.publicIp, icon: "warning", accent: "#DC2626",
                 badge: l10n.ipExposed, tone: "danger" }
    default:
        return { id: "Public IP", title: l10n.publicIp, icon: "public", accent: "#64748B",
                 badge: "", tone: "neutral" }
    }
}

// The four cards, in order.
function statItems(state, elapsedSeconds, publicIpText, showRotatingIp, protocolLabel,
                   dnsModeLabel, dnsFeatures, l10n, formatDuration) {
    const ip = ipCard(state, showRotatingIp, l10n)
    return [
        { id: "Session time", title: l10n.sessionTime, shortTitle: l10n.session,
          value: sessionValue(state, elapsedSeconds, l10n, formatDuration), icon: "schedule",
          accent: "#0F766E", action: "", chips: [], badge: "", tone: "neutral" },
        { id: ip.id, title: ip.title, shortTitle: ip.title === l10n.publicIp ? "IP" : "",
          value: publicIpText, icon: ip.icon, accent: ip.accent, action: "", chips: [],
          badge: ip.badge, tone: ip.tone },
        { id: "Protocol", title: l10n.protocol, shortTitle: "",
          value: protocolLabel === "Auto" ? l10n["auto"] : protocolLabel, icon: "public",
          accent: "#0EA5E9", action: "protocol", chips: [], badge: "", tone: "neutral" },
        { id: "DNS protection", title: l10n.dnsProtection, shortTitle: "DNS", value: dnsModeLabel,
          icon: "dns", accent: "#10B981", action: "dns", chips: dnsFeatures || [], badge: "",
          tone: "neutral" }
    ]
}

function withAlpha(c, alpha) {
    return Qt.rgba(c.r, c.g, c.b, alpha)
}

// A card's colours for its tone; `theme` gives surface, mutedText, borderColor, bodyText.
function toneColors(dark, tone, accent, theme) {
    const surface = withAlpha(theme.surface, dark ? 0.92 : 0.94)
    if (tone === "neutral" || !tone) {
        const a = Qt.color(accent)
        return {
            surface: surface, iconColor: a, badgeForeground: a, labelColor: theme.mutedText,
            valueColor: theme.bodyText, outline: theme.borderColor,
            shadow: Qt.rgba(0, 0, 0, dark ? 0.16 : 0.06), iconBackground: withAlpha(a, 0.12),
            badgeBackground: withAlpha(a, 0.10), badgeOutline: withAlpha(a, 0.18), gradient: null,
            extraBold: false, shadowBlur: 22
        }
    }
    const tones = {
        secure: ["#059669", "#10B981", "#ECFDF5"],
        warning: ["#D97706", "#F59E0B", "#FFFBEB"],
        danger: ["#DC2626", "#F43F5E", "#FFF1F2"]
    }
    const t = Qt.color(tones[tone][0])
    const s = Qt.color(tones[tone][1])
    const l = Qt.color(tones[tone][2])
    return {
        surface: surface, iconColor: t, labelColor: t, badgeForeground: t,
        valueColor: dark ? Qt.color("white") : Qt.color("#111827"),
        outline: withAlpha(t, dark ? 0.42 : 0.28), shadow: withAlpha(s, dark ? 0.18 : 0.16),
        iconBackground: withAlpha(t, dark ? 0.20 : 0.12),
        badgeBackground: withAlpha(t, dark ? 0.22 : 0.11), badgeOutline: withAlpha(t, 0.24),
        gradient: [dark ? withAlpha(t, 0.18) : l, surface, surface], extraBold: true,
        shadowBlur: 26
    }
}

// How many DNS chips fit in `available` before an overflow chip "+n".
function visibleChipCount(widths, overflowWidthOf, gap, available, singleChip) {
    const n = widths.length
    let k = singleChip ? Math.min(1, n) : n
    while (k > 1) {
        let total = (k - 1) * gap
        for (let i = 0; i < k; ++i)
            total += widths[i]
        if (k < n)
            total += gap + overflowWidthOf(n - k)
        if (total <= available)
            break
        --k
    }
    return k
}

// The controller's English failure sentences the page translates, by exact match.
const failureKeys = {
    "VPN permission was not granted.": "vpnPermissionDenied",
    "VPN connection failed.": "vpnConnectionFailed",
    "The connection request timed out. Please try again.": "connectionRequestTimeout",
    "Could not reach the VPN service. Please try again.": "couldNotReachVpnService",
    "Could not confirm that the previous VPN tunnel stopped.": "previousTunnelDidNotStop",
    "Native VPN tunnel stopped before reporting connected.": "tunnelStoppedEarly",
    "VPN connection timed out.": "vpnConnectionTimedOut",
    "This protocol is unavailable for this location.": "thisProtocolIsUnavailableForThis",
    "Tunnel started, but CorvaneVPN could not verify internet access through the VPN.":
        "vpnInternetUnverified"
}

function failureDetail(detail, switchedProtocolLabel, l10n) {
    let text
    // The face hands an absent detail over as an empty text.
    if (detail === null || detail === undefined || detail === "")
        text = l10n.corvanevpnCouldNotReachTheServer
    else if (Object.prototype.hasOwnProperty.call(failureKeys, detail))
        text = l10n[failureKeys[detail]]
    else
        text = String(detail)
    if (switchedProtocolLabel)
        return l10n.format("protocolSwitchFailed", [switchedProtocolLabel, text])
    return text
}

function escapeHtml(text) {
    return String(text).replace(/&/g, "&amp;").replace(/</g, "&lt;").replace(/>/g, "&gt;")
                       .replace(/"/g, "&quot;")
}
