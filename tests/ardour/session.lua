-- Builds the Ardour session of the check, run by ardour7-lua: one MIDI track with the instrument,
-- the "SMF Player" processor in front of it, and a range marker over the length to export.
-- Environment: SESSION_DIR, SESSION_NAME, PLUGIN (the name Ardour's scanner reports), LENGTH (seconds), RATE.
local dir, name = os.getenv("SESSION_DIR"), os.getenv("SESSION_NAME")
local plugin, rate = os.getenv("PLUGIN"), tonumber(os.getenv("RATE"))
local seconds = tonumber(os.getenv("LENGTH"))
local s = create_session(dir, name, rate)
assert(s, "cannot create the session in " .. dir)

local info = ARDOUR.LuaAPI.new_plugin_info(plugin, ARDOUR.PluginType.LXVST)
assert(not info:isnil(), "Ardour does not know the LinuxVST plug-in " .. plugin .. " (was it scanned?)")
local midi, audio = ARDOUR.DataType("midi"), ARDOUR.DataType("audio")
-- The track is made without the instrument, which is added to it afterwards: a track made with
-- its instrument at once now and then has its output port registered twice on a loaded machine,
-- and the tool aborts (whatever the instrument).
local tracks = Session:new_midi_track(ARDOUR.ChanCount(midi, 1), ARDOUR.ChanCount(audio, 2), true, ARDOUR.PluginInfo(),
  nil, nil, 1, "instrument", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local synth = ARDOUR.LuaAPI.new_plugin(Session, plugin, ARDOUR.PluginType.LXVST, "")
assert(not synth:isnil(), "cannot make an instance of " .. plugin)
assert(track:add_processor_by_index(synth, 0, nil, true) == 0, "cannot put the instrument on the track")
local player = ARDOUR.LuaAPI.new_luaproc(Session, "SMF Player")
assert(not player:isnil(), "the SMF Player processor is not in Ardour's script folder")
assert(track:add_processor_by_index(player, 0, nil, true) == 0, "cannot put the player before the instrument")
-- The exporter renders the master bus. Ardour connects a new track to it from a thread of its
-- own, which on a loaded machine now and then has not run yet when the session is saved: the
-- export is then silent. The script makes the connections itself, and saves only with them.
local outputs, master = track:output(), Session:master_out():input()
for c = 0, 1 do
  local port, other = outputs:audio(c), master:audio(c):name()
  if not port:connected_to(other) then
    assert(outputs:connect(port, other, nil) == 0, "cannot connect " .. port:name() .. " to " .. other)
  end
  assert(port:connected_to(other), port:name() .. " is not connected to " .. other)
end
local i = 0
while true do
  local p = track:nth_processor(i)
  if p:isnil() then break end
  print("processor", i, p:name())
  i = i + 1
end

-- The Lua tool has no call that sets the session range; the script that runs this one turns the
-- range marker into it in the saved session file.
Session:locations():add_range(Temporal.timepos_t(0), Temporal.timepos_t(math.floor(seconds * rate)))
Session:save_state("", false, false, false, false, false)
close_session()
quit()
