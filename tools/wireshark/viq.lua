-- SPDX-License-Identifier: MIT
-- A Wireshark dissector for the VIQ authentication message: one header line
-- "VIQ first second" and a line feed, then payload bytes.
--
-- The fields are read as libviqlib's parser reads them: the header ends at
-- the first line feed (and at a NUL before it, where the parser's C text
-- ends); it is trimmed of ASCII white space (space, \t, \n, \v, \f, \r) at
-- both ends; the second field is the text after its last space, a space at
-- position 0 never counting; the first field is the text from position 4
-- up to that space (to the header's end when the space lies before position
-- 4), trimmed again. The four bytes before position 4 are not compared with
-- "VIQ". Where this file and the library differ, the library is right.
-- Each finding of viqmsg check shows as an expert info at its bytes, every
-- part of the header looked at as check looks at it; where this file and
-- check differ, check is right.
--
-- The message carries no length: one UDP datagram, or one TCP segment, is
-- one message. A TCP segment that holds no line feed waits for the segments
-- after it (with TCP's "Allow subdissector to reassemble TCP streams" on,
-- as it is by default) until one brings the line feed; the message then
-- ends with that segment. Payload bytes in later segments cannot be told
-- from a new message, and are read as one.
--
-- The protocol has no assigned port: set one in the preferences (Protocols >
-- VIQ, or -o viq.tcp_ports:PORT / -o viq.udp_ports:PORT), use Decode As
-- (-d tcp.port==PORT,viq), or turn on the heuristic (-o viq.heuristic:TRUE),
-- which takes a packet that starts with "VIQ " and has its first line feed
-- within its first 2048 bytes. Put this file in the personal or global Lua
-- plugins folder that `tshark -G folders` names, or load it with
-- -X lua_script:viq.lua.

local viq = Proto("viq", "VIQ authentication message")

local fields = {
    first = ProtoField.string("viq.first", "First field", base.UNICODE),
    second = ProtoField.string("viq.second", "Second field", base.UNICODE),
    header_length = ProtoField.uint32("viq.header_length", "Header length", base.DEC, nil, nil,
        "The header's bytes, its line feed included"),
    payload_length = ProtoField.uint32("viq.payload_length", "Payload length", base.DEC),
    payload = ProtoField.bytes("viq.payload", "Payload"),
}
viq.fields = {fields.first, fields.second, fields.header_length, fields.payload_length,
    fields.payload}

-- One expert field a finding of viqmsg check, named by its code, with the
-- same meaning and at the same byte; its text is check's line without the
-- offset, "CODE: TEXT". Errors: a part of the message is missing, or bytes
-- are there that the format forbids (the keyword and its space, a NUL, the
-- 2047-byte limit, the second field, the line feed). Warnings: every part is
-- there, but the reader's trimming or split moves a field's bounds, so it
-- gives back other fields than were written.
local group, severity = expert.group, expert.severity
local function finding(code, text, level, kind)
    return ProtoExpert.new("viq." .. code:gsub("-", "_"), code .. ": " .. text,
        kind or group.PROTOCOL, level)
end
local ERROR, WARN = severity.ERROR, severity.WARN
local FIRST_START = "first-field-space: white space at the first field's start; trimming takes it"
local FIRST_END = "first-field-space: white space at the first field's end; trimming takes it"
local findings = {
    keyword = finding("keyword",
        "the first three bytes are not \"VIQ\"; the reader does not compare them", ERROR),
    keyword_space = finding("keyword-space", "no space after the keyword", ERROR),
    nul = finding("nul",
        "a NUL in the header, which the builder never writes; the reader ends the header there",
        ERROR, group.MALFORMED),
    header_too_long = finding("header-too-long",
        "the header with its line feed is longer than the 2047 bytes the builder writes", ERROR),
    carriage_return = finding("carriage-return",
        "a carriage return before the line feed; trimming takes it", WARN),
    leading_space = finding("leading-space",
        "white space at the header's start; trimming takes it", WARN),
    trailing_space = finding("trailing-space",
        "white space at the header's end; trimming takes it", WARN),
    first_field_space = finding("first-field-space", "white space at an end of the first field; "
        .. "trimming takes it", WARN),
    empty_second_field = finding("empty-second-field", "the header ends with the space before "
        .. "an empty second field; it does not read back as written", WARN),
    no_second_field = finding("no-second-field", "no space after the first field splits off a "
        .. "second field; the reader splits at a space before it, if any (\"VIQ foo\" reads as "
        .. "foo/foo), or gives none", ERROR),
    no_line_feed = finding("no-line-feed", "no line feed at all, so no header", ERROR,
        group.MALFORMED),
}
viq.experts = {findings.keyword, findings.keyword_space, findings.nul, findings.header_too_long,
    findings.carriage_return, findings.leading_space, findings.trailing_space,
    findings.first_field_space, findings.empty_second_field, findings.no_second_field,
    findings.no_line_feed}

local HEADER_MAX = 2047
local HEURISTIC_REACH = 2048

viq.prefs.tcp_ports = Pref.range("TCP ports", "", "TCP ports read as VIQ (none by default)", 65535)
viq.prefs.udp_ports = Pref.range("UDP ports", "", "UDP ports read as VIQ (none by default)", 65535)
viq.prefs.heuristic = Pref.bool("Find VIQ on any port", false,
    "Read as VIQ any TCP or UDP packet that starts with \"VIQ \" and has its first line feed "
        .. "within 2048 bytes")

local function white(byte)
    return byte == 0x20 or (byte >= 0x09 and byte <= 0x0d)
end

-- Trims bytes[from, to) (0-based, half open) as viqc_trim_string does.
local function trim(bytes, from, to)
    while from < to and white(bytes:byte(from + 1)) do
        from = from + 1
    end
    while to > from and white(bytes:byte(to)) do
        to = to - 1
    end
    return from, to
end

-- The reader's split of the header line `line` (the bytes before the first
-- line feed). Returns the header's trimmed range, the first field's range,
-- and the second field's range or nil, all 0-based and half open.
local function read_header(line)
    local nul = line:find("\0", 1, true)
    local from, to = trim(line, 0, nul and nul - 1 or #line)
    local split = nil
    for at = to - 1, from + 1, -1 do
        if line:byte(at + 1) == 0x20 then
            split = at
            break
        end
    end
    local second = split and {split + 1, to} or nil
    local first = {from, from}
    if to - from >= 4 then
        local stop = (split and split - from >= 4) and split or to
        first = {trim(line, from + 4, stop)}
    end
    return {from, to}, first, second
end

-- viqmsg check's findings on the header line `line` (the bytes before the
-- first line feed), in the order of their offsets: for each, its expert
-- field, its text, and the bytes it marks, which start at check's offset
-- (0-based) and are at least one byte long, the line feed being there when
-- nothing else is.
local function check_header(line)
    local length = #line
    local nul = line:find("\0", 1, true)
    local seen = nul and nul - 1 or length -- what the reader sees
    local carriage_return = not nul and length ~= 0 and line:byte(length) == 0x0d
    local found = {}
    local function add(offset, size, expert, text)
        found[#found + 1] = {offset = offset, length = math.max(size, 1), expert = expert,
            text = text, order = #found}
    end
    -- Position `at` of the line, 0-based.
    local function at(offset)
        return line:byte(offset + 1)
    end

    if seen < 3 or line:sub(1, 3) ~= "VIQ" then
        add(0, math.min(seen, 3), findings.keyword)
    end
    if seen < 4 or at(3) ~= 0x20 then
        add(math.min(seen, 3), 1, findings.keyword_space)
    end
    if nul then
        add(seen, 1, findings.nul)
    end
    if length + 1 > HEADER_MAX then
        add(HEADER_MAX, length + 1 - HEADER_MAX, findings.header_too_long)
    end
    if carriage_return then
        add(length - 1, 1, findings.carriage_return)
    end

    local lead = 0
    while lead < seen and white(at(lead)) do
        lead = lead + 1
    end
    if lead ~= 0 then
        add(0, lead, findings.leading_space)
    end
    local trimmed_end = seen
    while trimmed_end > lead and white(at(trimmed_end - 1)) do
        trimmed_end = trimmed_end - 1
    end
    -- The white space before a carriage return, which has its own finding.
    local stop = carriage_return and seen - 1 or seen
    if stop - trimmed_end == 1 and at(trimmed_end) == 0x20 then
        -- Whatever the reader splits off then is not what was written.
        add(trimmed_end, 1, findings.empty_second_field)
    elseif stop > trimmed_end then
        add(trimmed_end, stop - trimmed_end, findings.trailing_space)
    end
    -- The reader's split: the last space of the trimmed header, past its
    -- first byte. The first field runs from four bytes in up to it, or to
    -- the header's end when it lies before that.
    local split = trimmed_end
    while split > lead + 1 and at(split - 1) ~= 0x20 do
        split = split - 1
    end
    local first_from, first_to = lead + 4, split - 1
    if split <= lead + 1 or split - 1 < lead + 4 then
        add(trimmed_end, 1, findings.no_second_field)
        first_to = trimmed_end
    end
    if first_to > first_from and white(at(first_from)) then
        local run = first_from
        while run < first_to and white(at(run)) do
            run = run + 1
        end
        add(first_from, run - first_from, findings.first_field_space, FIRST_START)
    end
    if first_to > first_from and white(at(first_to - 1)) then
        local start = first_to - 1
        while start > first_from and white(at(start - 1)) do
            start = start - 1
        end
        -- A field of white space alone has its one finding.
        if start ~= first_from then
            add(start, first_to - start, findings.first_field_space, FIRST_END)
        end
    end

    -- Equal offsets keep the order in which check finds them.
    table.sort(found, function(a, b)
        if a.offset ~= b.offset then
            return a.offset < b.offset
        end
        return a.order < b.order
    end)
    return found
end

-- A field for the Info column: printable ASCII as it is, the rest escaped,
-- and at most 40 bytes of it.
local function shown(bytes)
    local text = bytes:sub(1, 40):gsub("[^\32-\126]", function(c)
        return string.format("\\x%02x", c:byte())
    end):gsub("\"", "\\\"")
    return "\"" .. text .. (#bytes > 40 and "...\"" or "\"")
end

local function dissect(tvb, pinfo, tree)
    local length = tvb:len()
    local bytes = tvb:raw(0, length)
    local lf = bytes:find("\n", 1, true)
    if not lf and pinfo.can_desegment > 0 then
        pinfo.desegment_offset = 0
        pinfo.desegment_len = DESEGMENT_ONE_MORE_SEGMENT
        return
    end
    pinfo.cols.protocol = "VIQ"
    local item = tree:add(viq, tvb())
    if not lf then
        -- At the end of the bytes, where a line feed was looked for.
        item:add_tvb_expert_info(findings.no_line_feed, tvb(length, 0))
        pinfo.cols.info = "VIQ: no line feed in " .. length .. " bytes"
        return length
    end

    local header_length = lf
    local line = bytes:sub(1, lf - 1)
    local _, first, second = read_header(line)
    item:add(fields.header_length, tvb(0, header_length), header_length)
    item:add_packet_field(fields.first, tvb(first[1], first[2] - first[1]), ENC_UTF_8)
    if second then
        item:add_packet_field(fields.second, tvb(second[1], second[2] - second[1]), ENC_UTF_8)
    end
    local payload_length = length - header_length
    item:add(fields.payload_length, tvb(header_length, payload_length), payload_length)
    if payload_length > 0 then
        item:add(fields.payload, tvb(header_length, payload_length))
    end

    for _, found in ipairs(check_header(line)) do
        local range = tvb(found.offset, found.length)
        if found.text then
            item:add_tvb_expert_info(found.expert, range, found.text)
        else
            item:add_tvb_expert_info(found.expert, range)
        end
    end

    local info = "VIQ " .. shown(bytes:sub(first[1] + 1, first[2])) .. " "
        .. (second and shown(bytes:sub(second[1] + 1, second[2])) or "(no second field)")
    if payload_length > 0 then
        info = info .. ", " .. payload_length .. " payload bytes"
    end
    pinfo.cols.info = info
    item:append_text(", " .. header_length .. "-byte header, " .. payload_length
        .. " payload bytes")
    return length
end

function viq.dissector(tvb, pinfo, tree)
    return dissect(tvb, pinfo, tree)
end

local function heuristic(tvb, pinfo, tree)
    if not viq.prefs.heuristic or tvb:len() < 5 or tvb:raw(0, 4) ~= "VIQ " then
        return false
    end
    if not tvb:raw(0, math.min(tvb:len(), HEURISTIC_REACH)):find("\n", 1, true) then
        return false
    end
    dissect(tvb, pinfo, tree)
    return true
end

-- Each transport's port table, with the ports that its preference names.
local transports = {
    tcp = {table = DissectorTable.get("tcp.port"), ports = ""},
    udp = {table = DissectorTable.get("udp.port"), ports = ""},
}

-- Follows the port preferences: the ports set before are let go first.
function viq.prefs_changed()
    for name, transport in pairs(transports) do
        if transport.ports ~= "" then
            transport.table:remove(transport.ports, viq)
        end
        transport.ports = viq.prefs[name .. "_ports"]
        if transport.ports ~= "" then
            transport.table:add(transport.ports, viq)
        end
    end
end

for _, transport in pairs(transports) do
    transport.table:add_for_decode_as(viq)
end
viq:register_heuristic("tcp", heuristic)
viq:register_heuristic("udp", heuristic)
