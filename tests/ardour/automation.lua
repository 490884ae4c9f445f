-- Records a whole-number parameter's automation in Ardour and plays it back, run by ardour7-lua: a
-- MIDI track with the probe (qrv-automation-probe, which makes its edit while the transport rolls),
-- that parameter's automation in Touch mode through one roll, the list Ardour then holds printed,
-- then Play mode through a second roll from the start, while the probe logs what Ardour sends back.
-- Environment: SESSION_DIR, SESSION_NAME, PLUGIN (the name the scanner reports), INDEX, RATE, ROLL (seconds).
local dir, name = os.getenv("SESSION_DIR"), os.getenv("SESSION_NAME")
local plugin, rate = os.getenv("PLUGIN"), tonumber(os.getenv("RATE"))
local index, roll = tonumber(os.getenv("INDEX")), tonumber(os.getenv("ROLL"))
local mode = os.getenv("MODE") or "Touch"  -- Touch, Write or Manual (no automation: the edit alone)
local s = create_session(dir, name, rate)
assert(s, "cannot create the session in " .. dir)
local midi, audio = ARDOUR.DataType("midi"), ARDOUR.DataType("audio")
local tracks = Session:new_midi_track(ARDOUR.ChanCount(midi, 1), ARDOUR.ChanCount(audio, 2), true, ARDOUR.PluginInfo(),
  nil, nil, 1, "instrument", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front()
local synth = ARDOUR.LuaAPI.new_plugin(Session, plugin, ARDOUR.PluginType.LXVST, "")
assert(not synth:isnil(), "cannot make an instance of " .. plugin)
assert(track:add_processor_by_index(synth, 0, nil, true) == 0, "cannot put the instrument on the track")
local insert = synth:to_plugininsert()
local control = insert:to_automatable():automation_control(
  Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, index), true)
assert(not control:isnil(), "no automation control for parameter " .. index)
local desc = control:desc()
print(string.format("control of %d: lower %g upper %g toggled %s integer %s enumeration %s", index, desc.lower,
  desc.upper, tostring(desc.toggled), tostring(desc.integer_step), tostring(desc.enumeration)))
print(string.format("before the roll: control %g", control:get_value()))

local function rollFor(seconds)
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(math.floor(seconds * 1e6))
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  ARDOUR.LuaAPI.usleep(500000)
end

local states = {Touch = ARDOUR.AutoState.Touch, Write = ARDOUR.AutoState.Write, Manual = ARDOUR.AutoState.Off}
control:set_automation_state(states[mode])
print("recording in " .. mode .. " mode")
rollFor(roll)
print(string.format("after recording: control %g, %d automation events", control:get_value(),
  control:alist():events():size()))
for event in control:alist():events():iter() do
  print(string.format("recorded: at %s value %.9g", event.when:str(), event.value))
end

control:set_automation_state(ARDOUR.AutoState.Play)
Session:request_locate(0, false, ARDOUR.LocateTransportDisposition.MustStop, ARDOUR.TransportRequestSource.TRS_UI)
ARDOUR.LuaAPI.usleep(500000)
print("playing back")
rollFor(roll)
print(string.format("after playback: control %g", control:get_value()))
Session:save_state("", false, false, false, false, false)
close_session()
quit()
