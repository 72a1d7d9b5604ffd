import QtQuick
import QtQuick.Controls.Basic
import Corvane.Views
import Corvane.Home

// The sheet in which the user chooses the tunnel protocol of the current location, or Auto.
// It shows while the controller's picker is open; the choice is pending until applied, and
// closing any other way leaves the protocol as it was.
Item {
    id: sheet

    property string pageKey: "protocolPicker"
    // A dialog at the window's bottom on the desktop layout, else a bottom sheet.
    property bool desktopLayout: true
    readonly property bool open: !!Home.protocolPickerOpen
    readonly property var l10n: CorvaneLocalization.l10n
    readonly property ProtocolPickerColors colors: ProtocolPickerColors {}
    readonly property real sideInset: desktopLayout ? 28 : 16
    // The picker's session: rows, test card and running card, kept by the controller's face.
    readonly property var picker: Home.protocolPicker
    readonly property bool running: !!picker && picker.testRunning
    readonly property string choiceLabel: picker ? picker.choiceLabel : l10n.auto
    property int rowCount: 0

    function localNumber(n) {
        return Number(n).toLocaleString(Qt.locale(CorvaneLocalization.language), "f", 0)
    }
    function close() { if (!running) Home.closeProtocolPicker() }
    function apply() { picker.apply() }
    function statusFor(row) {
        if (row.speedRank > 0) return ""
        return row.statusKey !== "" ? l10n[row.statusKey] : ""
    }

    visible: open

    // The barrier: tapping it closes the sheet only where connections have no lifecycle.
    Rectangle {
        objectName: "corvane-protocol-picker-barrier"
        anchors.fill: parent
        color: "#8A061817"
        MouseArea {
            anchors.fill: parent
            onClicked: if (!(Home.capabilities && Home.capabilities.supportsLifecycle)) sheet.close()
        }
    }

    Rectangle {
        id: frame
        objectName: "corvane-protocol-picker"
        width: Math.min(620, sheet.width - (sheet.desktopLayout ? 48 : 0))
        height: Math.min(top.height + bodyColumn.implicitHeight + 12 + footer.height,
                         Math.min(820, sheet.height * (sheet.desktopLayout ? 0.89 : 0.91)))
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.bottom: parent.bottom
        radius: sheet.desktopLayout ? 30 : 26
        color: sheet.colors.sheet
        // Square bottom corners: the sheet stands on the window's edge.
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: parent.radius
            color: parent.color
        }
        MouseArea { anchors.fill: parent }

        Column {
            id: top
            width: parent.width

            Item { width: 1; height: sheet.desktopLayout ? 0 : 10 }
            Rectangle {
                visible: !sheet.desktopLayout
                anchors.horizontalCenter: parent.horizontalCenter
                width: 42
                height: visible ? 4 : 0
                radius: 20
                color: sheet.colors.highlightBorder
            }
            Item {
                width: parent.width
                height: heading.implicitHeight + (sheet.desktopLayout ? 18 : 13) + 12
                Column {
                    id: heading
                    anchors.left: parent.left
                    anchors.leftMargin: sheet.sideInset
                    anchors.right: closeButton.left
                    anchors.rightMargin: 8
                    y: sheet.desktopLayout ? 18 : 13
                    spacing: 3
                    Text {
                        width: parent.width
                        text: (sheet.running ? sheet.l10n.connectionCheck : sheet.l10n.connectionSettings).toUpperCase()
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        font.family: Theme.fontFamily
                        font.pixelSize: 11
                        font.weight: Font.Bold
                        font.letterSpacing: 1.1
                        color: sheet.colors.muted
                    }
                    Text {
                        objectName: "corvane-protocol-picker-title"
                        width: parent.width
                        text: sheet.running ? sheet.l10n.protocolTest : sheet.l10n.chooseAProtocol
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        font.family: Theme.fontFamily
                        font.pixelSize: sheet.desktopLayout ? 25 : 22
                        font.weight: Font.Bold
                        color: sheet.colors.strong
                    }
                }
                RoundButton {
                    id: closeButton
                    objectName: "corvane-protocol-picker-close"
                    visible: !sheet.running
                    anchors.right: parent.right
                    anchors.rightMargin: sheet.sideInset
                    y: heading.y
                    width: 40
                    height: 40
                    background: Rectangle {
                        radius: 20
                        color: "transparent"
                        border.width: 1
                        border.color: sheet.colors.line
                    }
                    contentItem: Icon { name: "close"; variant: "rounded"; size: 21; color: sheet.colors.strong }
                    CorvaneToolTip { shown: parent.hovered; text: sheet.l10n.close }
                    onClicked: sheet.close()
                }
            }

        }

        Flickable {
                id: body
                y: top.height
                width: parent.width
                height: Math.max(0, frame.height - top.height - footer.height)
                contentHeight: bodyColumn.implicitHeight + 12
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: ScrollBar {}

                Column {
                    id: bodyColumn
                    x: sheet.sideInset
                    width: body.width - 2 * sheet.sideInset
                    spacing: 0

                    ProtocolTestPanel {
                        objectName: "corvane-protocol-test-panel"
                        visible: !!sheet.picker && !sheet.running && sheet.picker.showTestPanel
                        width: parent.width
                        colors: sheet.colors
                        serverName: sheet.picker ? sheet.picker.serverName : ""
                        countryCode: sheet.picker ? sheet.picker.countryCode : ""
                        flagEmoji: sheet.picker ? sheet.picker.flagEmoji : ""
                        hasReport: !!sheet.picker && sheet.picker.hasReport
                        reportComplete: !!sheet.picker && sheet.picker.reportComplete
                        results: sheet.picker ? sheet.picker.results : 0
                        passes: sheet.picker ? sheet.picker.passes : 0
                        protocolCount: sheet.picker ? sheet.picker.protocolCount : 0
                        fastestLabel: sheet.picker ? sheet.picker.fastestLabel : ""
                        sameNetwork: !!sheet.picker && sheet.picker.sameNetwork
                        completedAt: sheet.picker ? sheet.picker.completedAt : new Date()
                        accountText: sheet.picker ? sheet.picker.accountText : ""
                        statusText: sheet.picker ? sheet.picker.statusText : ""
                        busy: !!sheet.picker && sheet.picker.busy
                        canStart: !!sheet.picker && sheet.picker.canTest
                        autoActionLabel: sheet.picker ? sheet.picker.autoActionLabel : ""
                        onStartTest: sheet.picker.startTest()
                        onAutoAction: sheet.picker.toggleAuto()
                    }
                    ProtocolTestRunningPanel {
                        objectName: "corvane-protocol-test-running"
                        visible: sheet.running
                        active: sheet.running
                        width: parent.width
                        colors: sheet.colors
                        serverName: sheet.picker ? sheet.picker.serverName : ""
                        currentProtocolLabel: sheet.picker ? sheet.picker.currentProtocolLabel : ""
                        phase: sheet.picker ? sheet.picker.phase : "preparing"
                        completedCount: sheet.picker ? sheet.picker.completedCount : 0
                        totalCount: sheet.picker ? Math.max(1, sheet.picker.totalCount) : 1
                        stopping: !!sheet.picker && sheet.picker.stopping
                    }
                    Item { width: 1; height: 10 }
                    Flow {
                        visible: !sheet.running
                        width: parent.width
                        spacing: 8
                        bottomPadding: 8
                        Text {
                            text: sheet.l10n.availableProtocols
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.Bold
                            color: sheet.colors.strong
                        }
                        Text {
                            objectName: "corvane-protocol-count"
                            text: sheet.l10n.format("testProtocolCount", [sheet.picker ? sheet.picker.optionCount : 1])
                            textFormat: Text.PlainText
                            font: Theme.labelSmall
                            color: sheet.colors.muted
                        }
                    }
                    Text {
                        objectName: "corvane-protocol-reconnect-note"
                        visible: !sheet.running && Home.connectionStateName === "connected"
                        width: parent.width
                        topPadding: 4
                        bottomPadding: 8
                        leftPadding: 4
                        rightPadding: 4
                        text: sheet.l10n.changingTheProtocolReconnectsAnActive
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        font: Theme.bodySmall
                        color: sheet.colors.muted
                    }
                    ProtocolPickerRow {
                        objectName: "corvane-protocol-auto"
                        visible: !sheet.running
                        width: parent.width
                        colors: sheet.colors
                        rankText: "A"
                        title: sheet.l10n.auto
                        subtitle: sheet.picker && sheet.picker.autoUsesReport ? sheet.l10n.usesThisTestResult
                                                                              : sheet.l10n.letCorvaneChooseTheBestOption
                        recommended: true
                        selected: !!sheet.picker && sheet.picker.shownKey === "auto"
                        onTapped: sheet.picker.choose("auto")
                    }
                    Item { width: 1; height: 4 }
                    Repeater {
                        model: sheet.picker ? sheet.picker.rows : null
                        onCountChanged: sheet.rowCount = count
                        delegate: Column {
                            required property var model
                            required property int index
                            visible: sheet.running || !sheet.picker || sheet.picker.showAll || index < 4
                            width: bodyColumn.width
                            Text {
                                objectName: "corvane-protocol-list-heading"
                                visible: model.headingBefore !== ""
                                width: parent.width
                                topPadding: 10
                                bottomPadding: 3
                                leftPadding: 8
                                rightPadding: 8
                                text: model.headingBefore
                                textFormat: Text.PlainText
                                horizontalAlignment: Text.AlignLeft
                                font: Theme.labelMedium
                                color: sheet.colors.muted
                            }
                            ProtocolPickerRow {
                                width: parent.width
                                colors: sheet.colors
                                rankText: model.rankText
                                title: model.title
                                subtitle: model.subtitle
                                tappable: model.selectable
                                selected: model.selected
                                isFastest: model.isFastest
                                speedRank: model.speedRank
                                testingNow: model.testingNow
                                passed: model.passed
                                warnings: model.warnings.map(k => sheet.l10n[k])
                                statusLabel: sheet.statusFor(model)
                                onTapped: sheet.picker.choose(model.key)
                            }
                            Item { width: 1; height: 4 }
                        }
                    }
                    Text {
                        objectName: "corvane-protocols-not-loaded"
                        visible: !sheet.running && !!sheet.picker && sheet.picker.optionCount <= 1
                        width: parent.width
                        topPadding: 4
                        bottomPadding: 8
                        leftPadding: 4
                        rightPadding: 4
                        text: sheet.l10n.backendProtocolsAreNotLoadedYet
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignLeft
                        wrapMode: Text.Wrap
                        font: Theme.bodySmall
                        color: sheet.colors.muted
                    }
                    Button {
                        objectName: "corvane-more-protocols"
                        visible: !sheet.running && sheet.rowCount >= 5
                        flat: true
                        background: Item {}
                        contentItem: Row {
                            spacing: 4
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: sheet.picker && sheet.picker.showAll ? sheet.l10n.showFewerProtocols
                                                    : sheet.l10n.format("showMoreProtocols", [sheet.rowCount - 4])
                                textFormat: Text.PlainText
                                font: Theme.labelLarge
                                color: sheet.colors.muted
                            }
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: sheet.picker && sheet.picker.showAll ? "expand_less" : "expand_more"
                                variant: "rounded"
                                size: 19
                                color: sheet.colors.muted
                            }
                        }
                        onClicked: sheet.picker.toggleShowAll()
                    }
                }
            }

            // The footer stays in view below the scrolling body.
            Item {
                id: footer
                anchors.bottom: parent.bottom
                width: parent.width
                height: footerRow.height + 20
                Rectangle { width: parent.width; height: 1; color: sheet.colors.line }
                Button {
                    objectName: "corvane-protocol-test-cancel"
                    visible: sheet.running
                    x: 18
                    y: 9
                    width: parent.width - 36
                    height: 44
                    enabled: !!sheet.picker && !sheet.picker.stopping
                    background: Rectangle {
                        radius: 13
                        color: "transparent"
                        border.width: 1
                        border.color: sheet.colors.line
                    }
                    contentItem: Text {
                        text: sheet.picker && sheet.picker.stopping ? sheet.l10n.stoppingTest : sheet.l10n.cancelTest
                        textFormat: Text.PlainText
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        font: Theme.labelLarge
                        color: sheet.colors.accent
                        opacity: parent.enabled ? 1 : 0.6
                    }
                    onClicked: sheet.picker.cancelTest()
                }
                Item {
                    id: footerRow
                    visible: !sheet.running
                    readonly property bool wide: width >= 345
                    x: 18
                    y: 9
                    width: parent.width - 36
                    height: Math.max(applyButton.height, choice.implicitHeight)
                    Column {
                        id: choice
                        visible: footerRow.wide
                        anchors.left: parent.left
                        anchors.right: applyButton.left
                        anchors.rightMargin: 12
                        anchors.verticalCenter: parent.verticalCenter
                        Text {
                            width: parent.width
                            text: sheet.l10n.selected
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            font: Theme.labelSmall
                            color: sheet.colors.muted
                        }
                        Text {
                            objectName: "corvane-protocol-choice"
                            width: parent.width
                            text: sheet.choiceLabel
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignLeft
                            elide: Text.ElideRight
                            font.family: Theme.fontFamily
                            font.pixelSize: 14
                            font.weight: Font.Bold
                            color: sheet.colors.strong
                        }
                    }
                    Button {
                        id: applyButton
                        objectName: "corvane-protocol-apply"
                        anchors.right: parent.right
                        width: footerRow.wide ? Math.max(142, implicitWidth) : footerRow.width
                        height: 44
                        background: Rectangle { radius: 13; color: sheet.colors.button }
                        contentItem: Text {
                            text: sheet.l10n.format("useProtocol", [sheet.choiceLabel])
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            elide: Text.ElideRight
                            maximumLineCount: 2
                            wrapMode: Text.Wrap
                            font: Theme.labelLarge
                            color: "white"
                        }
                        onClicked: sheet.apply()
                    }
                }
            }
        }
    
    // The start confirmation, over the sheet.
    Rectangle {
        objectName: "corvane-protocol-test-confirmation"
        visible: !!sheet.picker && !!sheet.picker.confirmation.open
        anchors.fill: parent
        color: "#8A061817"
        MouseArea { anchors.fill: parent; onClicked: sheet.picker.answerConfirmation(false) }
        Rectangle {
            anchors.centerIn: parent
            width: Math.min(440, parent.width - 48)
            height: confirmColumn.implicitHeight + 40
            radius: 20
            color: sheet.colors.sheet
            MouseArea { anchors.fill: parent }
            Column {
                id: confirmColumn
                x: 20
                y: 20
                width: parent.width - 40
                spacing: 12
                Text {
                    objectName: "corvane-protocol-test-confirmation-title"
                    width: parent.width
                    text: sheet.picker && sheet.picker.confirmation.title ? sheet.picker.confirmation.title : ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    font.family: Theme.fontFamily
                    font.pixelSize: 18
                    font.weight: Font.Bold
                    color: sheet.colors.strong
                }
                Text {
                    objectName: "corvane-protocol-test-confirmation-body"
                    width: parent.width
                    text: sheet.picker && sheet.picker.confirmation.body ? sheet.picker.confirmation.body : ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.Wrap
                    font: Theme.bodySmall
                    color: sheet.colors.muted
                }
                Row {
                    anchors.right: parent.right
                    spacing: 8
                    CorvaneButton {
                        objectName: "corvane-protocol-test-confirmation-cancel"
                        text: sheet.l10n.cancel
                        onClicked: sheet.picker.answerConfirmation(false)
                    }
                    CorvaneButton {
                        objectName: "corvane-protocol-test-confirmation-start"
                        filled: true
                        focus: true
                        text: sheet.l10n.startTest
                        onClicked: sheet.picker.answerConfirmation(true)
                    }
                }
            }
        }
    }
}
