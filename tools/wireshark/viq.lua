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

-- One expert field a finding, named by the code that viqmsg check gives the
-- same finding. Errors: the bytes are no message as the format lays it out.
-- Warnings: the bytes are allowed, but do not read back as they were written.
local group, severity = expert.group, expert.severity
local findings = {
    no_line_feed = ProtoExpert.new("viq.no_line_feed", "No line feed: not a message",
        group.MALFORMED, severity.ERROR),
    keyword = ProtoExpert.new("viq.keyword", "The header does not open with \"VIQ \"",
        group.PROTOCOL, severity.ERROR),
    nul_in_header = ProtoExpert.new("viq.nul_in_header",
        "NUL in the header: the reader stops there", group.MALFORMED, severity.ERROR),
    header_too_long = ProtoExpert.new("viq.header_too_long",
        "Header longer than 2047 bytes with its line feed", group.PROTOCOL, severity.ERROR),
    second_missing = ProtoExpert.new("viq.second_missing",
        "No second field: no space after \"VIQ \"", group.PROTOCOL, severity.ERROR),
    cr_before_lf = ProtoExpert.new("viq.cr_before_lf",
        "Carriage return before the line feed: trimming takes it", group.PROTOCOL,
        severity.WARN),
    second_empty = ProtoExpert.new("viq.second_empty",
        "Empty second field: the reader splits at the space before it", group.PROTOCOL,
        severity.WARN),
}
viq.experts = {findings.no_line_feed, findings.keyword, findings.nul_in_header,
    findings.header_too_long, findings.second_missing, findings.cr_before_lf,
    findings.second_empty}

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
        item:add_tvb_expert_info(findings.no_line_feed, tvb())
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

    -- What the builder would not have written, and what does not read back.
    if line:sub(1, 4) ~= "VIQ " then
        item:add_tvb_expert_info(findings.keyword, tvb(0, math.min(4, header_length)))
    end
    local nul = line:find("\0", 1, true)
    if nul then
        item:add_tvb_expert_info(findings.nul_in_header, tvb(nul - 1, 1))
    end
    if header_length > HEADER_MAX then
        item:add_tvb_expert_info(findings.header_too_long, tvb(0, header_length))
    end
    if line:byte(-1) == 0x0d then
        item:add_tvb_expert_info(findings.cr_before_lf, tvb(header_length - 2, 1))
    end
    -- The builder writes a space after the keyword and one before the
    -- second field, which may be empty.
    local written = nul and line:sub(1, nul - 1) or line
    if not written:find(" ", 5, true) then
        item:add_tvb_expert_info(findings.second_missing, tvb(0, header_length))
    elseif written:sub(-1) == " " then
        item:add_tvb_expert_info(findings.second_empty, tvb(header_length - 1, 1))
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

local tcp_table = DissectorTable.get("tcp.port")
local udp_table = DissectorTable.get("udp.port")
local ports = {tcp = "", udp = ""}

-- Follows the port preferences: the ports set before are let go first.
function viq.prefs_changed()
    if ports.tcp ~= "" then
        tcp_table:remove(ports.tcp, viq)
    end
    if ports.udp ~= "" then
        udp_table:remove(ports.udp, viq)
    end
    ports.tcp, ports.udp = viq.prefs.tcp_ports, viq.prefs.udp_ports
    if ports.tcp ~= "" then
        tcp_table:add(ports.tcp, viq)
    end
    if ports.udp ~= "" then
        udp_table:add(ports.udp, viq)
    end
end

tcp_table:add_for_decode_as(viq)
udp_table:add_for_decode_as(viq)
viq:register_heuristic("tcp", heuristic)
viq:register_heuristic("udp", heuristic)
