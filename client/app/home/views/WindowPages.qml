pragma Singleton
import QtQuick

// The window's page stack: full-window pages over the home page (a help article, the issue
// report). The shell shows them in `host`; a screen opens one by its address and a page closes
// itself. A page lives on the stack, not in the screen that opened it, so it stays when the
// page below is built again, and only its own back or close removes it.
QtObject {
    // Where the pages are shown; the shell sets it.
    property Item host: null
    property var pages: []
    readonly property int depth: pages.length
    readonly property Item top: depth > 0 ? pages[depth - 1] : null

    // The new page on top, or null when the address builds nothing.
    function push(url, properties) {
        if (!host) return null
        const page = host.open(url, properties || {})
        if (page) pages = pages.concat([page])
        return page
    }
    // Closes the page wherever it is on the stack; a page already gone is left alone.
    function remove(page) {
        const at = pages.indexOf(page)
        if (at < 0) return
        pages = pages.slice(0, at).concat(pages.slice(at + 1))
        if (host) host.dismiss(page)
    }
    // The page gives its place to a new one, so going back skips it.
    function replace(page, url, properties) {
        const at = pages.indexOf(page)
        if (at < 0 || !host) return null
        const next = host.open(url, properties || {})
        if (!next) return null
        pages = pages.slice(0, at).concat([next], pages.slice(at + 1))
        host.dismiss(page)
        return next
    }
}
