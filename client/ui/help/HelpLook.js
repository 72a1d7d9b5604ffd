.pragma library

// A category's icon and colour by its icon name (exact match); anything else is the
// question mark in slate.
const looks = {
    "sparkles": ["auto_awesome", "#8B5CF6"],
    "shield_check": ["verified_user", "#0EA5E9"],
    "user": ["person", "#10B981"],
    "credit_card": ["credit_card", "#F59E0B"],
    "lock": ["lock", "#14B8A6"],
    "wrench": ["construction", "#F43F5E"],
    "fingerprint": ["fingerprint", "#6366F1"],
    "wifi": ["wifi", "#64748B"],
    "book": ["menu_book", "#64748B"]
}

function helpIcon(name) {
    return Object.prototype.hasOwnProperty.call(looks, name) ? looks[name][0] : "help_outline"
}

function helpColor(name) {
    return Object.prototype.hasOwnProperty.call(looks, name) ? looks[name][1] : "#64748B"
}
