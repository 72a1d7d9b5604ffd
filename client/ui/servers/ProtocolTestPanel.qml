import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views

// The protocol test's summary card while no test runs: what the last test found on this
// server, the start button when a test can be started, and the switch letting Auto use it.
Rectangle {
    id: panel

    property string serverName
    property string countryCode
    property string flagEmoji
    property bool hasReport: false
    property bool reportComplete: false
    // Results in the report, and how many of them passed.
    property int results: 0
    property int passes: 0
    property int protocolCount: 0
    property string fastestLabel
    property bool sameNetwork: false
    // When the report was finished; shown as the locale's short date.
    property date completedAt
    property string accountText
    property string statusText
    property bool busy: false
    property bool canStart: false
    property string autoActionLabel
    property ProtocolPickerColors colors: ProtocolPickerColors {}

    readonly property var l10n: CorvaneLocalization.l10n
    readonly property string countText: l10n.format("testProtocolCount", [protocolCount])
    readonly property string summary: {
        if (!hasReport) return l10n.format("protocolTestDurationSummary", [countText])
        if (reportComplete)
            return fastestLabel !== "" ? l10n.format("bestProtocolInTest", [fastestLabel]) : l10n.noProtocolPassed
        if (results === protocolCount) return l10n.format("inconclusiveProtocols", [String(results)])
        return l10n.format("protocolTestTotals", [String(results), String(protocolCount), String(passes)])
    }
    readonly property string titleText: hasReport ? summary : l10n.findYourBestProtocol
    readonly property string detailText: hasReport
        ? serverName + " · " + (sameNetwork ? l10n.testedOnThisNetwork : l10n.savedProtocolTest) + " · "
          + completedAt.toLocaleDateString(Qt.locale(CorvaneLocalization.language), Locale.ShortFormat)
        : serverName + " · " + summary
    // The summary already says that nothing passed; neither line repeats it.
    readonly property bool summarySaysNonePassed: hasReport && reportComplete && fastestLabel === ""
    readonly property bool showAccountText: accountText !== ""
        && !(hasReport && reportComplete && accountText === l10n.noProtocolPassedThisTest)
    readonly property bool showStatusText: statusText !== ""
        && !(summarySaysNonePassed && statusText === l10n.noProtocolPassedThisTest)
    readonly property bool sideBySide: width >= 430

    signal startTest()
    signal autoAction()

    implicitHeight: content.implicitHeight + 26
    radius: 20
    color: colors.cardFill
    border.width: 1
    border.color: colors.line

    Column {
        id: content
        x: 13
        y: 13
        width: panel.width - 26
        spacing: 9

        Item {
            width: parent.width
            height: panel.sideBySide && panel.canStart ? Math.max(headingBlock.height, startButton.height) : headingBlock.height
            Row {
                id: headingBlock
                anchors.left: parent.left
                anchors.right: panel.sideBySide && panel.canStart ? startButton.left : parent.right
                anchors.rightMargin: panel.sideBySide && panel.canStart ? 12 : 0
                anchors.verticalCenter: parent.verticalCenter
                spacing: 12
                Rectangle {
                    width: 44
                    height: 44
                    radius: 13
                    color: Theme.dark ? "#24383B" : "white"
                    border.width: 1
                    border.color: panel.colors.line
                    CountryFlagBadge {
                        anchors.centerIn: parent
                        countryCode: panel.countryCode
                        flagEmoji: panel.flagEmoji
                        height: 20
                        width: 28
                        radius: 5
                    }
                }
                Column {
                    width: headingBlock.width - 56
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 2
                    Text {
                        objectName: "corvane-protocol-test-title"
                        width: parent.width
                        text: panel.titleText
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: 14
                        font.weight: Font.Bold
                        color: panel.colors.strong
                    }
                    Text {
                        objectName: "corvane-protocol-test-detail"
                        width: parent.width
                        text: panel.detailText
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        elide: Text.ElideRight
                        font: Theme.bodySmall
                        color: panel.colors.muted
                    }
                }
            }
            Button {
                id: startButton
                objectName: "corvane-protocol-test-start"
                visible: panel.canStart && panel.sideBySide
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                enabled: !panel.busy
                height: 44
                text: panel.hasReport ? panel.l10n.testAgain : panel.l10n.testProtocols
                background: Rectangle {
                    radius: 13
                    color: panel.hasReport ? panel.colors.sheet : panel.colors.button
                    border.width: panel.hasReport ? 1 : 0
                    border.color: panel.colors.line
                    opacity: startButton.enabled ? 1 : 0.5
                }
                contentItem: Row {
                    spacing: 6
                    Icon { anchors.verticalCenter: parent.verticalCenter; name: "bolt"; variant: "rounded"; size: 18
                           color: panel.hasReport ? panel.colors.accent : "white" }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: startButton.text
                        textFormat: Text.PlainText
                        font: Theme.labelLarge
                        color: panel.hasReport ? panel.colors.accent : "white"
                    }
                }
                onClicked: panel.startTest()
            }
        }
        Button {
            objectName: "corvane-protocol-test-start-wide"
            visible: panel.canStart && !panel.sideBySide
            width: parent.width
            height: 44
            enabled: !panel.busy
            text: startButton.text
            background: Rectangle {
                radius: 13
                color: panel.hasReport ? panel.colors.sheet : panel.colors.button
                border.width: panel.hasReport ? 1 : 0
                border.color: panel.colors.line
            }
            contentItem: Text {
                text: startButton.text
                textFormat: Text.PlainText
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                font: Theme.labelLarge
                color: panel.hasReport ? panel.colors.accent : "white"
            }
            onClicked: panel.startTest()
        }
        Button {
            objectName: "corvane-protocol-test-auto-action"
            visible: panel.autoActionLabel !== ""
            flat: true
            background: Item {}
            contentItem: Text {
                text: panel.autoActionLabel
                textFormat: Text.PlainText
                font: Theme.labelLarge
                color: panel.colors.accent
            }
            onClicked: panel.autoAction()
        }
        Text {
            objectName: "corvane-protocol-test-account"
            visible: panel.showAccountText
            width: parent.width
            text: panel.accountText
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: panel.colors.muted
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
        Text {
            objectName: "corvane-protocol-test-status"
            visible: panel.showStatusText
            width: parent.width
            text: panel.statusText
            textFormat: Text.PlainText
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.Wrap
            font: Theme.bodySmall
            color: panel.colors.muted
            Accessible.role: Accessible.AlertMessage
            Accessible.name: text
        }
    }
}
