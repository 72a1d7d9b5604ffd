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
    // The option key the user last tapped since opening; "" keeps the current choice.
    property string pendingKey: ""
    property bool showAll: true
    readonly property string currentKey: pendingKey !== "" ? pendingKey
                                        : (Home.selectedProtocolKey !== "" ? Home.selectedProtocolKey : "auto")
    property var options: []
    readonly property int selectableCount: options.filter(o => o.canConnect).length
    readonly property string choiceLabel: {
        for (const o of options) if (o.key === currentKey) return o.label
        return l10n.auto
    }

    function readOptions() {
        const list = []
        for (let i = 0; i < Home.protocolOptions.count; ++i) list.push(Home.protocolOptions.get(i))
        options = list
    }
    function localNumber(n) {
        return Number(n).toLocaleString(Qt.locale(CorvaneLocalization.language), "f", 0)
    }
    function close() { Home.closeProtocolPicker() }
    function apply() {
        Home.selectProtocol(currentKey)
        Home.closeProtocolPicker()
    }

    visible: open
    onOpenChanged: if (open) { pendingKey = ""; showAll = true; readOptions() }
    Component.onCompleted: readOptions()
    Connections {
        target: Home.protocolOptions
        function onModelReset() { sheet.readOptions() }
    }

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
                        text: sheet.l10n.connectionSettings.toUpperCase()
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
                        text: sheet.l10n.chooseAProtocol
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
                    ToolTip.visible: hovered
                    ToolTip.text: sheet.l10n.close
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

                    Flow {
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
                            text: sheet.l10n.format("testProtocolCount", [sheet.selectableCount + 1])
                            textFormat: Text.PlainText
                            font: Theme.labelSmall
                            color: sheet.colors.muted
                        }
                    }
                    Text {
                        objectName: "corvane-protocol-reconnect-note"
                        visible: Home.connectionStateName === "connected"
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
                        width: parent.width
                        colors: sheet.colors
                        rankText: "A"
                        title: sheet.l10n.auto
                        subtitle: sheet.l10n.letCorvaneChooseTheBestOption
                        recommended: true
                        selected: sheet.currentKey === "auto"
                        onTapped: sheet.pendingKey = "auto"
                    }
                    Item { width: 1; height: 4 }
                    Repeater {
                        model: sheet.showAll ? sheet.options : sheet.options.slice(0, 4)
                        delegate: Column {
                            required property var modelData
                            required property int index
                            width: bodyColumn.width
                            ProtocolPickerRow {
                                width: parent.width
                                colors: sheet.colors
                                rankText: sheet.localNumber(index + 1)
                                title: modelData.label
                                tappable: !!modelData.canConnect
                                selected: tappable && sheet.currentKey === modelData.key
                                onTapped: sheet.pendingKey = modelData.key
                            }
                            Item { width: 1; height: 4 }
                        }
                    }
                    Text {
                        objectName: "corvane-protocols-not-loaded"
                        visible: sheet.selectableCount === 0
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
                        visible: sheet.options.length >= 5
                        flat: true
                        background: Item {}
                        contentItem: Row {
                            spacing: 4
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: sheet.showAll ? sheet.l10n.showFewerProtocols
                                                    : sheet.l10n.format("showMoreProtocols", [sheet.options.length - 4])
                                textFormat: Text.PlainText
                                font: Theme.labelLarge
                                color: sheet.colors.muted
                            }
                            Icon {
                                anchors.verticalCenter: parent.verticalCenter
                                name: sheet.showAll ? "expand_less" : "expand_more"
                                variant: "rounded"
                                size: 19
                                color: sheet.colors.muted
                            }
                        }
                        onClicked: sheet.showAll = !sheet.showAll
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
                Item {
                    id: footerRow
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
    }
