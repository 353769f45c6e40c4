// The page's script: the radio's state from /ws, shown as it changes.
"use strict";
const socket = new WebSocket((location.protocol === "https:" ? "wss://" : "ws://") + location.host + "/ws");
socket.onmessage = (event) => {
  const message = JSON.parse(event.data);
  if (message.type === "state" && "hz" in message.radio)
    document.getElementById("radio").textContent =
        message.radio.hz === null ? "no frequency known" : (message.radio.hz / 1e6).toFixed(5) + " MHz";
};
