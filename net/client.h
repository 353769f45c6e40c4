/* A small TCP client: one connection at a time, kept in module-level state, with C-callable
 * wrappers. Set szServerName and TcpPort, connect, send zero-terminated text, receive one block
 * at a time into rxMsg, disconnect. Failures are reported once each on standard output. */
#ifndef CATDECK_NET_CLIENT_H
#define CATDECK_NET_CLIENT_H

#ifdef __cplusplus
extern "C" {
#endif

/* The value of ConnectSocket while there is no connection. */
#define CATDECK_INVALID_SOCKET (-1)
/* The most one receive takes. rxMsg has one byte more, so it always ends with a zero byte. */
#define CATDECK_RX_BLOCK 512

extern int ConnectSocket;                /* the connection, or CATDECK_INVALID_SOCKET */
extern char rxMsg[CATDECK_RX_BLOCK + 1]; /* the last block received, as text */
extern const char* szServerName;         /* host name or address of the server */
extern const char* TcpPort;              /* service name or port number of the server */

int mojaConnect(void); /* 1 when connected, else 0 */
void mojaDisconnect(void);
void mojaSend(const char* str); /* the result is not reported */
int mojaReceive(void);          /* 1 when at least one byte arrived, else 0 */

#ifdef __cplusplus
}

class Client {
 public:
  static bool Start();                  // connect; true when connected
  static void Stop();                   // shut the connection down and release it
  static bool Send(const char* szMsg);  // send the text before its zero; a failure stops
  static bool Recv();                   // receive one block into rxMsg
};
#endif

#endif /* CATDECK_NET_CLIENT_H */
